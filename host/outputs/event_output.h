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
// - When the last event has been handed over, AddToSummary once, on one thread: an
//   output that counts something the summary shows adds it (the tally its counts, MQTT
//   what became of its messages). Then Summary once; Finish once after it (also when
//   the run failed before its summary): it writes what an output holds back and closes
//   what it opened.
// - A reload may ask, beside the events (from another thread), that the outputs that
//   write a file reopen it (ReopenFiles), for log rotation.
// - Every output takes the three kinds of event (Data, Failure, Unserved) and says where
//   it leaves one alone; the rest (Interrupted among them) has nothing to do unless an
//   output needs it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "host/base/event_records.h"
#include "host/outputs/run_summary.h"

// What a sink with a queue of its own holds for its target now, and what its full queue
// dropped so far (the database: values and failures; MQTT: messages).
struct SinkQueue {
  std::string Sink;  // "database", "mqtt"
  long long Held = 0;
  long long Dropped = 0;
};

// How outputs that show a request's fate in words say that it was interrupted.
inline constexpr char InterruptedReason[] = "the run was stopped during its exchange";

// What a reload asks of the outputs that write a file: the paths the reloaded options
// give them (empty: the path as it was).
struct FileReopening {
  std::string CsvPath;
};
// What one output did about it, one line for the reload's report.
struct ReopenNote {
  bool Failed = false;  // the output goes on writing the file it had
  std::string Text;
};

class EventOutput {
 public:
  virtual ~EventOutput() = default;
  virtual void Data(const EventRequest& request, const DeliveredData& data) = 0;
  // The same event, handed over by the one who made `data`, object and all: an output
  // that keeps events (the fan-out) keeps the record itself. The others have it as Data.
  virtual void TakeData(const EventRequest& request, DeliveredData&& data) { Data(request, data); }
  // `text` as the module reported it; `time` is when it was reported.
  virtual void Failure(const EventRequest& request, double time, const FailureText& text) = 0;
  // A request that got neither data nor a failure, because DoRead raised an exception (or
  // never ran) before serving it; `reason` in the host's words (UTF-8).
  virtual void Unserved(const EventRequest& request, double time, const std::string& reason) = 0;
  // A request whose exchange a stop request cut short: the run is ending, the line did
  // not fail, so what the module reported for it is no failure. `time` is when it was
  // reported. Outputs that keep only values and failures (a database, a broker) leave it.
  virtual void Interrupted(const EventRequest& /*request*/, double /*time*/) {}
  // After each DoRead of a port's cycle, with its result (0: the driver was busy).
  virtual void CycleEnded(int /*port*/, int /*cycle*/, int /*result*/) {}
  // A port went offline or came back. Outputs that keep no record of ports leave it.
  virtual void PortChanged(const PortChange& /*change*/) {}
  // Reopens the output's file, when it has one, saying what it did in `notes`. Never
  // throws for a file it cannot reopen: it writes on where it did.
  virtual void ReopenFiles(const FileReopening& /*paths*/, std::vector<ReopenNote>& /*notes*/) {}
  // Adds what this output counted to the run's summary before it is shown.
  virtual void AddToSummary(RunSummary& /*summary*/) {}
  virtual void Summary(const RunSummary& /*summary*/) {}
  // The run is over: shows what is still held back, closes what is open.
  virtual void Finish() {}
  // Adds its queue's figures now, for those who watch the run as it goes (/metrics).
  // Called on another thread while events come, at any time until the output is
  // destroyed: an output that has a queue reads it under its own lock.
  virtual void AddSinkQueues(std::vector<SinkQueue>& /*queues*/) {}
};
