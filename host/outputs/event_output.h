// What pollhost does with the events of a run: delivered values, failures the module
// reported and requests left unserved, each with the request it belongs to; finished
// cycles; the run's summary. Every output (readable, JSON lines, CSV, archive, ...) is one
// EventOutput in a file of its own, listed in output_table.h; an EventFanOut (event_fan_out.h)
// hands each event to every output that is on, in the table's order.
//
// The contract every output keeps:
// - Events may come from several threads at once (in a run they come from the fan-out's
//   one writer thread); an output guards its own state. Outputs that write to the
//   terminal write each line whole under TerminalMutex (see terminal_writer.h), so lines
//   of different ports never interleave.
// - An event that cannot be written throws HostFailure (HostFault) out of the call.
// - Summary is called once, after the last event; Finish once after it (also when the
//   run failed before its summary): it writes what an output holds back and closes what
//   it opened.
#pragma once

#include <memory>
#include <string>

#include "host/outputs/delivered_values.h"
#include "host/outputs/run_summary.h"

class CObject;

// Deletes a data object through its virtual destructor (whose code is the module's, which
// must still be loaded).
struct DeleteThroughVirtualDestructor {
  void operator()(const CObject* object) const;
};

// A delivered data object, as the host read it. It has one owner at a time, as the
// object it holds: it is moved on, and Reading copies what was read.
struct DeliveredData {
  int ChannelKey = 0;
  double Time = 0;
  DeliveredValues Values;
  // The object as the module made it, for outputs that store objects whole (the
  // archive); it goes with the record (the fan-out keeps the record until every output
  // had it). Null for data that was not delivered by the module, and in a Reading.
  std::unique_ptr<const CObject, DeleteThroughVirtualDestructor> Object;

  // What was read, without the object.
  DeliveredData Reading() const;
};

// The request an event belongs to, as the host appended it. Known is false only for a
// report the host could not place (which a module that serves each request once never
// sends); then Port alone is set, and Key for data (the object's own key).
struct EventRequest {
  bool Known = false;
  int Port = 0;
  int Key = 0;
  int Device = 0;
  int Code = 0;
  int Channel = 0;
  std::string Name;  // UTF-8, as in the channel table
};

class EventOutput {
 public:
  virtual ~EventOutput() = default;
  virtual void Data(const EventRequest& request, const DeliveredData& data) = 0;
  // The same event, handed over by the one who made `data`, object and all: an output
  // that keeps events (the fan-out) keeps the record itself. The others have it as Data.
  virtual void TakeData(const EventRequest& request, DeliveredData&& data) { Data(request, data); }
  // `gbkText` as the module reported it; `time` is when it was reported.
  virtual void Failure(const EventRequest& request, double time, const std::string& gbkText) = 0;
  // A request that got neither data nor a failure, because DoRead raised an exception (or
  // never ran) before serving it; `reason` in the host's words (UTF-8).
  virtual void Unserved(const EventRequest& request, double time, const std::string& reason) = 0;
  // After each DoRead of a port's cycle, with its result (0: the driver was busy).
  virtual void CycleEnded(int port, int cycle, int result) = 0;
  virtual void Summary(const RunSummary& summary) = 0;
  // The run is over: shows what is still held back, closes what is open.
  virtual void Finish() = 0;
};
