// The readable output (the default): one line per delivered value, per failure and per
// request left unserved, each naming its request (port, key, device, channel, name),
// texts in UTF-8, times in local time with the zone's offset (or UTC); a summary at the
// end.
//
// The terminal room: the outputs a person watches, this one and the live view
// (live_view.h, with its table and screen text). What they promise: this one shows every
// event, a failure repeated cycle after cycle folded into one line with its count; the
// live view keeps each channel's latest value, its range and last 16 values, its failure
// count and last failure, and lets the rest go. Their target is the terminal: one that
// takes nothing for a while (a full pipe, a paused terminal) holds the fan-out's writer,
// whose bounded queue then makes the ports wait; one that has failed ends the run
// (HostFailure).
//
// A failure that repeats cycle after cycle for the same request with the same text is
// shown once when it first appears; its repeats are counted and shown as one line with
// the count when the run of repeats ends (a cycle without it, or the end of the run).
// After each cycle one line counts its values and failures. Values are shown to seven
// significant digits (the JSON form is exact), in the channel's unit when it has one, and
// with the module's raw value beside it when the channel has a scale or offset:
//     key 4  device 1  channel 2006  value 21.5 °C  raw 215  T1
// A failure shows the module's text with its English meaning, or either alone (--texts):
//     读瞬时值命令返回数据为空。(the value read got an empty reply) 通道名 = wave
#pragma once

#include <map>
#include <mutex>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "host/base/failure_meaning.h"
#include "host/base/time_text.h"
#include "host/outputs/event_output.h"

class AppendBuffer;

// A value as readable lines show it: seven significant digits.
std::string ReadableNumber(double value);
// "key 42  device 1  channel 2006  T1  ", or nothing for a report that was not placed.
std::string ReadableRequestFields(const EventRequest& request);
// The same, added to a line.
void AppendReadableRequestFields(AppendBuffer& line, const EventRequest& request);

// The run's summary as readable lines show it (without newlines): the totals, each port
// when there are several, each failure text with its count.
std::vector<std::string> ReadableSummaryLines(const RunSummary& summary,
                                              ShownTexts texts = ShownTexts::Both);

class ReadableEventOutput : public EventOutput {
 public:
  // `texts`: how failure texts are shown (failure_meaning.h).
  ReadableEventOutput(std::ostream& out, ShownZone zone, ShownTexts texts = ShownTexts::Both)
      : out_(out), times_(TimeStampText::Readable(zone)), texts_(texts) {}
  void Data(const EventRequest& request, const DeliveredData& data) override;
  void Failure(const EventRequest& request, double time, const FailureText& text) override;
  void Unserved(const EventRequest& request, double time, const std::string& reason) override;
  void Interrupted(const EventRequest& request, double time) override;
  void CycleEnded(int port, int cycle, int result) override;
  // "port 3: line lost: /dev/ttyUSB0: Input/output error", "port 3: line back after 12.4 s".
  void PortChanged(const PortChange& change) override;
  void Summary(const RunSummary& summary) override;
  void Finish() override;

 private:
  // A failure text seen in consecutive cycles of one request.
  struct RepeatRun {
    EventRequest Request;
    int FirstCycle = 0;
    int LastCycle = 0;
    int Repeats = 0;   // occurrences after the one that was shown
    std::string Utf8;  // the failure text
  };
  // A request's key (or none, for a report that could not be placed) and the GBK text.
  using RepeatKey = std::pair<std::pair<bool, int>, std::string>;
  struct PortState {
    int Cycle = 1;                        // the cycle now running: failures belong to it
    int Values = 0;                       // delivered in the running cycle
    int Failures = 0;                     // reported in the running cycle
    std::map<RepeatKey, RepeatRun> Runs;  // by request and text
  };
  // Each event's lines are made under mutex_ (the output's state decides them, and the
  // time texts are kept from line to line) straight into pending_, and written with one
  // call (WriteToTerminal, under TerminalMutex for the write alone).
  template <class AddLines>
  void WriteEvent(AddLines addLines);
  // The parts of events that read or change the state. REQUIRES: mutex_ held.
  void AddFailure(const EventRequest& request, double time, const FailureText& text);
  void AddCycleEnd(int port, int cycle, int result);
  void AddSummary(const RunSummary& summary);
  // Add a line to the event's text. REQUIRES: mutex_ held.
  void AddLine(const std::string& line);
  void AddRepeatSummary(int port, const RepeatRun& run);
  void AddHeldBackRepeats();

  // Adds "2026-11-01 13:00:00.250+01:00  port 7  " to a line of pending_. REQUIRES:
  // mutex_ held.
  void AddPortPrefix(AppendBuffer& line, double time, int port);

  std::ostream& out_;
  std::mutex mutex_;
  TimeStampText times_;  // guarded by mutex_
  const ShownTexts texts_;
  std::map<int, PortState> ports_;  // guarded by mutex_
  std::string pending_;             // the event's lines so far; guarded by mutex_
};
