// The readable output (the default): one line per delivered value and per failure,
// texts in UTF-8, times in UTC.
//
// A failure that repeats cycle after cycle with the same text (the text names the
// channel) is shown once when it first appears; its repeats are counted and shown as one
// line with the count when the run of repeats ends (a cycle without it, or the end of
// the run). After each cycle one line counts its values and failures. Values are shown
// to seven significant digits (the JSON form is exact).
#pragma once

#include <map>
#include <mutex>
#include <ostream>
#include <string>
#include <utility>

#include "host/outputs/event_output.h"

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
  // Writes the lines of one event whole, under TerminalMutex. REQUIRES: mutex_ held, so
  // that events are written in the order their state was changed.
  void Write(const std::string& text);
  // The line that closes a run of repeats ("" when the failure did not repeat).
  static std::string RepeatSummary(int port, const std::string& gbkText, const RepeatRun& run);

  std::ostream& out_;
  const std::map<std::pair<int, int>, std::string> channelNames_;
  std::mutex mutex_;
  std::map<int, PortState> ports_;  // guarded by mutex_
};
