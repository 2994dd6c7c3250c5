// DataDelivery: what pollhost does with what the module hands over. A delivered CRawData
// is read (its fields, as a host reads them) and handed on with the port of its DoRead,
// together with the object itself, which the record keeps alive until the last output
// has had it (on the fan-out's writer thread; the module stays loaded until the outputs
// are finished) and which is then deleted through its virtual destructor; a reported
// failure is handed on with the time it came. Which request each belongs to is decided
// where they are handed on to (the core's attribution, see host/request_attribution.h).
//
// Nothing here lets an exception into the module: a failure (an output that cannot be
// written, an object that is not a CRawData) is recorded in the run's control and stops
// the run after the current cycles.
#pragma once

#include <string>

#include "host/base/event_records.h"
#include "host/base/run_control.h"
#include "host/module/raw_data_reading.h"

class CRawData;

// The one interface between the module's services and what the host makes of them (the
// attribution of a polling run or of a commissioning question): what the module
// delivered and reported, in the order it did, on the thread of the DoRead of `port`.
// `data` is handed over with its Object, which lives as long as the record that holds
// it; `text` is the failure text as the module wrote it (GBK), converted to UTF-8 once
// when first asked for (see event_records.h).
class ModuleReports {
 public:
  virtual ~ModuleReports() = default;
  virtual void Data(int port, DeliveredData&& data) = 0;
  virtual void Failure(int port, double time, const FailureText& text) = 0;
  // A failure the module reported for an exchange that a stop request cut short (see
  // host_services.h). Where nothing tells the two apart, it is a failure.
  virtual void Interrupted(int port, double time, const FailureText& text) {
    Failure(port, time, text);
  }
};

// Made once the module is loaded, so that it knows the module's classes by their records
// (see RawDataReader), and used while the module stays loaded: the host services
// (host_services.h) call it for DeliverData and ReportError.
class DataDelivery {
 public:
  DataDelivery(ModuleReports& reports, RunControl& control)
      : reports_(reports), control_(control) {}
  // Takes ownership of `data` (never null).
  void Delivered(int port, CRawData* data);
  // `cutByStop`: the exchange the text reports on was cut short by a stop request.
  void Reported(int port, std::string gbkText, bool cutByStop = false);

 private:
  ModuleReports& reports_;
  RunControl& control_;
  const RawDataReader reader_;
};
