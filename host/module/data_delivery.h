// DataDelivery: what pollhost does with what the module hands over. A delivered
// CRawData is shown, stored into the archive (when one is open), and then deleted
// through its virtual destructor; a reported failure is shown with the time it came.
//
// Nothing here lets an exception into the module: a fault (output or an archive that
// cannot be written, an object that is not a CRawData) is recorded in the run's control
// and stops the run after the current cycles.
#pragma once

#include <string>

#include "host/outputs/archive_output.h"
#include "host/outputs/event_output.h"
#include "host/module/host_services.h"
#include "host/base/run_control.h"

class DataDelivery : public HostListener {
 public:
  DataDelivery(EventOutput& output, ArchiveOutput* archive, RunControl& control)
      : output_(output), archive_(archive), control_(control) {}
  void Delivered(int port, CRawData* data) override;
  void Reported(int port, const std::string& gbkText) override;

 private:
  EventOutput& output_;
  ArchiveOutput* archive_;  // null: no archive
  RunControl& control_;
};
