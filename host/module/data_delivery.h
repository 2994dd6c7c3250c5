// DataDelivery: what pollhost does with what the module hands over. A delivered
// CRawData goes to every output that is on (the terminal, the archive, ...) and is
// deleted through its virtual destructor once the last of them has had it (the module
// stays loaded until the outputs are finished); a reported failure goes to them with
// the time it came.
//
// Nothing here lets an exception into the module: a failure (an output that cannot be
// written, an object that is not a CRawData) is recorded in the run's control and stops
// the run after the current cycles.
#pragma once

#include <string>

#include "host/base/run_control.h"
#include "host/module/host_services.h"
#include "host/outputs/event_output.h"

class DataDelivery : public HostListener {
 public:
  DataDelivery(EventOutput& output, RunControl& control) : output_(output), control_(control) {}
  void Delivered(int port, CRawData* data) override;
  void Reported(int port, const std::string& gbkText) override;

 private:
  EventOutput& output_;
  RunControl& control_;
};
