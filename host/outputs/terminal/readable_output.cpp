/*
 * Turns a run's events into lines for a person to read, and formats the summary at its end. Each
 * event handler hands a lambda to WriteEvent, which takes the mutex, lets the lambda append to
 * pending_ and sends the result out in one write. A failure that returns cycle after cycle is
 * printed once and then only counted in its port's state; when it stops, one line sums the repeats
 * up. ReadableNumber and ReadableSummaryLines keep no state and serve the live view as well.
 */
#include "host/outputs/terminal/readable_output.h"

#include <cstdio>
#include <mutex>

#include "common/terminal_text.h"
#include "host/base/append_buffer.h"
#include "host/base/number_text.h"
#include "host/outputs/terminal_writer.h"

std::string ReadableNumber(double value) {
  std::string text;
  AppendSevenDigits(&text, value);
  return text;
}

namespace {

// Every text from outside (a channel name, a failure text, a reason that names a device)
// reaches the terminal as TerminalSafeText shows it; the quick test spares the copy for
// the names that hold nothing to escape, which are all a table normally has.
class ShownText {
 public:
  // text_ views either the caller's characters or escaped_, so the object must not outlive its
  // argument. A copy would be wrong too: its view would still point into the first object's
  // escaped_.
  explicit ShownText(std::string_view text) : text_(text) {
    if (!IsTerminalSafe(text)) {
      escaped_ = TerminalSafeText(text);
      text_ = escaped_;
    }
  }
  std::string_view View() const { return text_; }

 private:
  std::string escaped_;
  std::string_view text_;
};

// Makes a string of its own, for callers that join the text into a longer one and cannot rely on a
// view.
std::string Shown(const std::string& text) { return std::string(ShownText(text).View()); }

}  // namespace

void AppendReadableRequestFields(AppendBuffer& line, const EventRequest& request) {
  if (!request.Known) return;
  line.Put("key ")
      .Integer(request.Key)
      .Put("  device ")
      .Integer(request.Device)
      .Put("  channel ")
      .Integer(request.Channel)
      .Put("  ");
  if (!request.Name.empty()) line.Put(ShownText(request.Name).View()).Put("  ");
}

std::string ReadableRequestFields(const EventRequest& request) {
  std::string fields;
  {
    // The buffer's life ends with this block, before the string it writes to is returned.
    AppendBuffer line(&fields);
    AppendReadableRequestFields(line, request);
  }
  return fields;
}

namespace {

// One takes the noun, any other count, 0 included, the plural: "1 cycle", "0 values". A word that
// does not change is passed as its own plural, as "unserved" is.
std::string Counted(long long count, const char* noun, const char* plural = nullptr) {
  return std::to_string(count) + " " +
         (count == 1          ? noun
          : plural != nullptr ? plural
                              : std::string(noun) + "s");
}

// Tenths of a second, as a person reads an outage: "12.4".
std::string Tenths(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", seconds);
  return text;
}

// The cycles of the run: every port runs its own, so a total over several ports is said
// as what it is ("2 cycles on each of 2 ports", "5 cycles in all on 2 ports").
std::string RunCycles(const RunSummary& summary) {
  const std::size_t ports = summary.Ports.size();
  // Also takes the case of no ports, so front() below always has an element.
  if (ports <= 1) return Counted(summary.Total().Cycles, "cycle");
  const long long first = summary.Ports.front().Cycles;
  bool even = true;
  for (const PortSummary& port : summary.Ports) even = even && port.Cycles == first;
  if (even) return Counted(first, "cycle") + " on each of " + std::to_string(ports) + " ports";
  return Counted(summary.Total().Cycles, "cycle") + " in all on " + std::to_string(ports) +
         " ports";
}

// The cycles come as finished text because the total over several ports words them differently
// from a single port's line.
std::string PortCounts(const PortSummary& port, const std::string& cycles) {
  std::string counts =
      cycles + ", " + Counted(port.Values, "value") + ", " + Counted(port.Failures, "failure") +
      ", " + Counted(port.Unserved, "unserved", "unserved") + ", " +
      Counted(port.TimeOuts, "time-out") + ", " + Counted(port.DiscardedFrames, "discarded frame");
  // Only a run that a stop cut into says so.
  if (port.Interrupted > 0)
    counts += ", " + Counted(port.Interrupted, "interrupted", "interrupted");
  // Only a run whose lines went away says so.
  if (port.LineLosses > 0) {
    counts += ", " + Counted(port.LineLosses, "line loss", "line losses") + " (" +
              Tenths(port.OfflineSeconds) + " s offline)";
  }
  return counts;
}

}  // namespace

void ReadableEventOutput::AddPortPrefix(AppendBuffer& line, double time, int port) {
  line.Write(TimeStampText::MostLength, [&](char* at) { return times_.Write(at, time); })
      .Put("  port ")
      .Integer(port)
      .Put("  ");
}

// Only appends; the line reaches the terminal when the WriteEvent call around it writes.
void ReadableEventOutput::AddLine(const std::string& line) {
  pending_ += line;
  pending_ += '\n';
}

template <class AddLines>
void ReadableEventOutput::WriteEvent(AddLines addLines) {
  // Held from the first appended character to the end of the write, so lines of two events cannot
  // mix. The Add methods run inside it and must not call WriteEvent, which would lock mutex_ a
  // second time.
  std::lock_guard<std::mutex> hold(mutex_);
  addLines();
  // Happens for a failure that is only counted as a repeat, and for Finish with nothing held back.
  if (pending_.empty()) return;
  try {
    WriteToTerminal(out_, pending_);
  } catch (...) {
    // Without this the text of the failed write would be sent again with the next event.
    pending_.clear();
    throw;
  }
  pending_.clear();  // keeps its storage for the next event
}

void ReadableEventOutput::Data(const EventRequest& request, const DeliveredData& data) {
  WriteEvent([&] {
    // Added up per port until AddCycleEnd prints and resets the count.
    ports_[request.Port].Values += static_cast<int>(data.Values.size());
    // Made once for the whole delivery, as every value's line ends with the same name.
    const ShownText shownName(request.Known ? std::string_view(request.Name) : "");
    const std::string_view name = shownName.View();
    AppendBuffer line(&pending_);
    // A delivery without values still gets a line, so that the answer does not go unseen.
    if (data.Values.empty()) {
      AddPortPrefix(line, data.Time, request.Port);
      line.Put("key ").Integer(data.ChannelKey).Put("  (no values)");
      if (!name.empty()) line.Put("  ").Put(name);
      line.Put('\n');
      return;
    }
    for (const DeliveredValue& value : data.Values) {
      AddPortPrefix(line, data.Time, request.Port);
      line.Put("key ")
          .Integer(data.ChannelKey)
          .Put("  device ")
          .Integer(value.DeviceNumber)
          .Put("  channel ")
          .Integer(value.ChannelNumber)
          .Put("  value ")
          .Number(WriteSevenDigits, value.Value);
      if (!request.Unit.empty()) line.Put(' ').Put(ShownText(request.Unit).View());
      if (value.Raw) line.Put("  raw ").Number(WriteSevenDigits, *value.Raw);
      if (!name.empty()) line.Put("  ").Put(name);
      line.Put('\n');
    }
  });
}

void ReadableEventOutput::Failure(const EventRequest& request, double time,
                                  const FailureText& text) {
  WriteEvent([&] { AddFailure(request, time, text); });
}

// The first time a failure is seen it is printed in full and a RepeatRun starts. The same request
// with the same text in this cycle or the next only raises the run's count, without output.
void ReadableEventOutput::AddFailure(const EventRequest& request, double time,
                                     const FailureText& text) {
  PortState& state = ports_[request.Port];
  // Counted before the repeat check, so the line at the cycle's end includes failures that were
  // not printed.
  ++state.Failures;
  const RepeatKey key{{request.Known, request.Key}, text.Gbk()};
  auto found = state.Runs.find(key);
  // state.Cycle is the cycle now running, so a run last seen in cycle 4 goes on in cycle 5 but not
  // in cycle 6.
  if (found != state.Runs.end() && found->second.LastCycle >= state.Cycle - 1) {
    RepeatRun& run = found->second;
    ++run.Repeats;
    run.LastCycle = state.Cycle;
    return;
  }
  // The old run's summary goes out before the new failure line, which keeps the output in order of
  // time.
  if (found != state.Runs.end()) {
    AddRepeatSummary(request.Port, found->second);
    state.Runs.erase(found);
  }
  {
    AppendBuffer line(&pending_);
    AddPortPrefix(line, time, request.Port);
    AppendReadableRequestFields(line, request);
    line.Put("failure  ").Put(Shown(ShownReport(text.Utf8(), texts_))).Put('\n');
  }
  // Starts with 0 repeats, since this occurrence has just been printed. The text is kept because
  // the summary line is written at a later event.
  state.Runs[key] = RepeatRun{request, state.Cycle, state.Cycle, 0, text.Utf8()};
}

// Leaves the port's state alone: an unserved request is neither a failure of the cycle nor part of
// a run of repeats.
void ReadableEventOutput::Unserved(const EventRequest& request, double time,
                                   const std::string& reason) {
  WriteEvent([&] {
    AppendBuffer line(&pending_);
    AddPortPrefix(line, time, request.Port);
    AppendReadableRequestFields(line, request);
    line.Put("not served  ").Put(ShownText(reason).View()).Put('\n');
  });
}

void ReadableEventOutput::Interrupted(const EventRequest& request, double time) {
  WriteEvent([&] {
    AppendBuffer line(&pending_);
    AddPortPrefix(line, time, request.Port);
    AppendReadableRequestFields(line, request);
    line.Put("interrupted  ").Put(InterruptedReason).Put('\n');
  });
}

void ReadableEventOutput::CycleEnded(int port, int cycle, int result) {
  WriteEvent([&] { AddCycleEnd(port, cycle, result); });
}

void ReadableEventOutput::PortChanged(const PortChange& change) {
  WriteEvent([&] {
    // The reason names the line as given (a path, a host): shown escaped.
    AddLine("port " + std::to_string(change.Port) + ": " +
            (change.Status == PortStatus::Lost
                 ? std::string(ShownText(change.Reason).View())
                 : "line back after " + Tenths(change.OfflineSeconds) + " s"));
  });
}

void ReadableEventOutput::AddCycleEnd(int port, int cycle, int result) {
  // Returns before touching the port's state, so the values and failures counted so far carry on
  // into the next try of the same cycle.
  if (result == 0) {
    AddLine("port " + std::to_string(port) + "  cycle " + std::to_string(cycle) +
            ": the driver was busy, DoRead is tried again");
    return;
  }
  PortState& state = ports_[port];
  // A run of repeats ends with the first finished cycle that did not show the failure.
  for (auto run = state.Runs.begin(); run != state.Runs.end();) {
    // A failure seen in cycles 3, 4 and 5 has LastCycle 5; when cycle 6 ends without it, 5 < 6 and
    // the run is summed up, ahead of that cycle's own line. Runs seen in the cycle just ended stay
    // open.
    if (run->second.LastCycle < cycle) {
      AddRepeatSummary(port, run->second);
      run = state.Runs.erase(run);
    } else {
      ++run;
    }
  }
  AddLine("port " + std::to_string(port) + "  cycle " + std::to_string(cycle) + ": " +
          Counted(state.Values, "value") + ", " + Counted(state.Failures, "failure"));
  // What comes from here on belongs to the next cycle; AddFailure compares its runs with this
  // number.
  state.Cycle = cycle + 1;
  state.Values = 0;
  state.Failures = 0;
}

std::vector<std::string> ReadableSummaryLines(const RunSummary& summary, ShownTexts texts) {
  char elapsed[32];
  std::snprintf(elapsed, sizeof elapsed, "%.3f s", summary.ElapsedSeconds);
  std::vector<std::string> lines = {"summary: " + PortCounts(summary.Total(), RunCycles(summary)) +
                                    " in " + elapsed};
  // With one port the total above already says it all.
  if (summary.Ports.size() > 1) {
    for (const PortSummary& port : summary.Ports)
      lines.push_back("  port " + std::to_string(port.Port) + ": " +
                      PortCounts(port, Counted(port.Cycles, "cycle")));
  }
  std::string windows;
  for (const PortSummary& port : summary.Ports) {
    if (port.SettleWindowMilliseconds == 0) continue;
    // The first port found brings the label and later ones only a comma: "  settle window: port 1
    // 20 ms, port 3 35 ms". If every window is 0 the line is left out.
    windows += (windows.empty() ? "  settle window: port " : ", port ") +
               std::to_string(port.Port) + " " + std::to_string(port.SettleWindowMilliseconds) +
               " ms";
  }
  if (!windows.empty()) lines.push_back(windows);
  for (const auto& [text, count] : summary.FailuresByText)
    lines.push_back("  " + Counted(count, "time") + "  " + Shown(ShownReport(text, texts)));
  if (summary.Database)
    lines.push_back("  database: " + Shown(DatabaseTallyText(*summary.Database)));
  if (summary.Mqtt) lines.push_back("  mqtt: " + MqttTallyText(*summary.Mqtt));
  // Said whenever a sink with a queue of its own is on, so that its 0 shows too.
  if (summary.Waited.Times > 0 || summary.Database || summary.Mqtt)
    lines.push_back("  outputs: " + OutputWaitsText(summary.Waited));
  return lines;
}

void ReadableEventOutput::Summary(const RunSummary& summary) {
  WriteEvent([&] { AddSummary(summary); });
}

void ReadableEventOutput::AddSummary(const RunSummary& summary) {
  AddHeldBackRepeats();  // first, so that the summary closes the output
  for (const std::string& line : ReadableSummaryLines(summary, texts_)) AddLine(line);
}

// After Summary the runs are already cleared, so this writes nothing; it matters when a run ends
// without a summary.
void ReadableEventOutput::Finish() {
  WriteEvent([&] { AddHeldBackRepeats(); });
}

void ReadableEventOutput::AddHeldBackRepeats() {
  for (auto& [port, state] : ports_) {
    for (const auto& [key, run] : state.Runs) AddRepeatSummary(port, run);
    // Cleared once reported, or a later call would print the same repeats again.
    state.Runs.clear();
  }
}

void ReadableEventOutput::AddRepeatSummary(int port, const RepeatRun& run) {
  // A failure that came once has had its full line already.
  if (run.Repeats == 0) return;
  std::string cycles =
      run.FirstCycle == run.LastCycle
          ? "cycle " + std::to_string(run.FirstCycle)
          : "cycles " + std::to_string(run.FirstCycle) + "-" + std::to_string(run.LastCycle);
  std::string key = run.Request.Known ? "key " + std::to_string(run.Request.Key) + "  " : "";
  // Repeats leaves out the first, printed occurrence, hence the + 1: a failure in each of cycles 3
  // to 5 has 2 repeats and reads "3 times in cycles 3-5".
  AddLine("port " + std::to_string(port) + "  " + key +
          "failure repeated: " + std::to_string(run.Repeats + 1) + " times in " + cycles + "  " +
          Shown(ShownReport(run.Utf8, texts_)));
}
