// What pollhost does with the events of a run: delivered values, failures the module
// reported, finished cycles. Every output (readable, JSON lines, archive, ...) is one
// EventOutput in a file of its own, listed in output_table.h; an EventFanOut hands each
// event to every output that is on, in the table's order.
//
// The contract every output keeps:
// - Events come from several port threads at once; an output guards its own state.
//   Outputs that write to the terminal write each line whole under TerminalMutex (see
//   terminal_writer.h), so lines of different ports never interleave.
// - An event that cannot be written throws HostFailure (HostFault) out of the call.
// - Finish is called once, after the last event; it writes what an output holds back
//   and closes what it opened.
#pragma once

#include <memory>
#include <string>
#include <vector>

class CObject;

// One value of a delivered data object, as the host read it.
struct DeliveredValue {
  int DeviceNumber = 0;
  int RequestCode = 0;
  int ChannelNumber = 0;
  double Value = 0;
};

// A delivered data object, as the host read it.
struct DeliveredData {
  int ChannelKey = 0;
  double Time = 0;
  std::vector<DeliveredValue> Values;
  // The object as the module made it, for outputs that store objects whole (the
  // archive); valid only during the call that hands the data over. Null for data that
  // was not delivered by the module.
  const CObject* Object = nullptr;
};

class EventOutput {
 public:
  virtual ~EventOutput() = default;
  virtual void Data(int port, const DeliveredData& data) = 0;
  // `gbkText` as the module reported it; `time` is when it was reported.
  virtual void Failure(int port, double time, const std::string& gbkText) = 0;
  // After each DoRead of a port's cycle, with its result (0: the driver was busy).
  virtual void CycleEnded(int port, int cycle, int result) = 0;
  // The run is over: shows what is still held back, closes what is open.
  virtual void Finish() = 0;
};

// Every output that is on, behind one EventOutput. An event goes to the outputs in
// order; one that fails stops the event there (the run stops on that failure anyway).
// Finish finishes every output even when one fails, so that each closes its files, and
// then throws the first failure.
class EventFanOut : public EventOutput {
 public:
  void Add(std::unique_ptr<EventOutput> output) { outputs_.push_back(std::move(output)); }
  void Data(int port, const DeliveredData& data) override;
  void Failure(int port, double time, const std::string& gbkText) override;
  void CycleEnded(int port, int cycle, int result) override;
  void Finish() override;

 private:
  std::vector<std::unique_ptr<EventOutput>> outputs_;  // fixed before the run starts
};
