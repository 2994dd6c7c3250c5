// What pollhost shows of a run: delivered values, failures and finished cycles.
//
// Two forms:
// - readable (default): one line per delivered value and per failure, texts in UTF-8.
//   A failure that repeats cycle after cycle with the same text (the text names the
//   channel) is shown once when it first appears; its repeats are counted and shown as
//   one line with the count when the run of repeats ends (a cycle without it, or the end
//   of the run). After each cycle one line counts its values and failures. Values are
//   shown to seven significant digits (the JSON form is exact).
// - JSON lines (--json): one object per event, every event kept, in these shapes:
//     {"event":"data","port":7,"key":42,"time":1797500000.25,
//      "values":[{"device":1,"code":500,"channel":2006,"value":300}]}
//     {"event":"error","port":7,"text":"设备号超界。通道名 = T1"}
//     {"event":"cycle","port":7,"cycle":1,"result":1}
//
// Events come from several port threads; every line is written whole under one lock
// (TerminalMutex, shared with the frame trace) and flushed, so lines never interleave
// and each port's events keep the order in which they happened. A line that cannot be
// written raises OutputFailure out of the call that wrote it.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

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
};

// The lock around every line pollhost writes to standard output or standard error.
std::mutex& TerminalMutex();

// Output that cannot be written (a full disk, a device that takes nothing): a fault of
// the host. Raised by the write that meets it; every later write raises it again.
class OutputFailure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Writes `text` to `out` and flushes it. Raises OutputFailure, with the system's reason,
// when the stream has failed.
void WriteAndFlush(std::ostream& out, const std::string& text);
// "cannot write the output: <reason>", the reason taken from errno as the failed write
// left it (nothing when it left none).
std::string OutputFailureText();

// The JSON line of a data event; `port` is left out when not known (objects read back
// from an archive carry none).
std::string JsonDataLine(std::optional<int> port, const DeliveredData& data);
std::string JsonErrorLine(int port, const std::string& utf8Text);
std::string JsonCycleLine(int port, int cycle, int result);

// "2026-11-01 12:00:00.250": a time stamp in seconds since the Unix epoch, shown in UTC.
std::string ReadableTime(double secondsSinceEpoch);

class EventOutput {
 public:
  virtual ~EventOutput() = default;
  virtual void Data(int port, const DeliveredData& data) = 0;
  // `gbkText` as the module reported it; `time` is when it was reported.
  virtual void Failure(int port, double time, const std::string& gbkText) = 0;
  // After each DoRead of a port's cycle, with its result (0: the driver was busy).
  virtual void CycleEnded(int port, int cycle, int result) = 0;
  // The run is over: shows what is still held back (counts of repeated failures).
  virtual void Finish() = 0;
};

class JsonEventOutput : public EventOutput {
 public:
  explicit JsonEventOutput(std::ostream& out) : out_(out) {}
  void Data(int port, const DeliveredData& data) override;
  void Failure(int port, double time, const std::string& gbkText) override;
  void CycleEnded(int port, int cycle, int result) override;
  void Finish() override {}

 private:
  void WriteLine(const std::string& line);
  std::ostream& out_;
};

class ReadableEventOutput : public EventOutput {
 public:
  // `channelNames`: the table's UTF-8 name for (port, key), shown after the value.
  ReadableEventOutput(std::ostream& out, std::map<std::pair<int, int>, std::string> channelNames)
      : out_(out), channelNames_(std::move(channelNames)) {}
  void Data(int port, const DeliveredData& data) override;
  void Failure(int port, double time, const std::string& gbkText) override;
  void CycleEnded(int port, int cycle, int result) override;
  void Finish() override;

 private:
  // A failure text seen in consecutive cycles of one port.
  struct RepeatRun {
    int FirstCycle = 0;
    int LastCycle = 0;
    int Repeats = 0;  // occurrences after the one that was shown
  };
  struct PortState {
    int Cycle = 1;                          // the cycle now running: failures belong to it
    int Values = 0;                         // delivered in the running cycle
    int Failures = 0;                       // reported in the running cycle
    std::map<std::string, RepeatRun> Runs;  // by GBK text
  };
  void WriteLine(const std::string& line);                       // REQUIRES: TerminalMutex held
  void WriteRepeatSummary(int port, const std::string& gbkText,  // REQUIRES: TerminalMutex held
                          const RepeatRun& run);

  std::ostream& out_;
  std::map<std::pair<int, int>, std::string> channelNames_;
  std::map<int, PortState> ports_;  // guarded by TerminalMutex
};
