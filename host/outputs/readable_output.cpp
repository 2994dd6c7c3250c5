/*
 * Turns polling events into lines of text for a person. Data, failures and cycle ends change their
 * port's state under mutex_ and pass the finished text to Write, which takes TerminalMutex second;
 * keeping that lock order avoids a deadlock. Failure opens or extends runs of repeats, CycleEnded
 * closes the runs that have stopped and moves the port on to its next cycle, and Finish closes
 * whatever is still open.
 */
#include "host/outputs/readable_output.h"

#include <cstdio>
#include <mutex>

#include "host/base/text_encoding.h"
#include "host/base/time_text.h"
#include "host/outputs/terminal_writer.h"

namespace {

// 1234567.8 becomes 1234568, and 12345678 becomes 1.234568e+07. The longest result, with a sign
// and a three-digit exponent, fits the buffer.
std::string ReadableNumber(double value) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.7g", value);
  return buffer;
}

std::string Counted(int count, const char* noun) {
  return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

std::string PortPrefix(double time, int port) {
  return ReadableTime(time) + "  port " + std::to_string(port) + "  ";
}

}  // namespace

void ReadableEventOutput::Write(const std::string& text) {
  std::lock_guard<std::mutex> hold(TerminalMutex());
  WriteAndFlush(out_, text);
}

void ReadableEventOutput::Data(int port, const DeliveredData& data) {
  // The name map is const, so the lookup and the building of the text need no lock. A channel the
  // map does not have is shown without a name.
  std::string name;
  auto found = channelNames_.find({port, data.ChannelKey});
  if (found != channelNames_.end()) name = found->second;
  std::string text;
  for (const DeliveredValue& value : data.Values) {
    text += PortPrefix(data.Time, port) + "key " + std::to_string(data.ChannelKey) + "  device " +
            std::to_string(value.DeviceNumber) + "  channel " +
            std::to_string(value.ChannelNumber) + "  value " + ReadableNumber(value.Value);
    if (!name.empty()) text += "  " + name;
    text += '\n';
  }
  // A delivery without values still gets a line, though it adds 0 to the cycle's count.
  if (data.Values.empty()) {
    text += PortPrefix(data.Time, port) + "key " + std::to_string(data.ChannelKey) +
            "  (no values)" + (name.empty() ? "" : "  " + name) + '\n';
  }
  std::lock_guard<std::mutex> hold(mutex_);
  ports_[port].Values += static_cast<int>(data.Values.size());
  Write(text);
}

void ReadableEventOutput::Failure(int port, double time, const std::string& gbkText) {
  std::lock_guard<std::mutex> hold(mutex_);
  PortState& state = ports_[port];
  // Counted before the repeat check, so the cycle's line includes failures that were not printed.
  ++state.Failures;
  auto found = state.Runs.find(gbkText);
  // A run continues when its text was last seen in this cycle or the one before. Shown in cycle 3
  // and back in cycle 4, 3 >= 4 - 1 holds: Repeats becomes 1, LastCycle becomes 4 and nothing is
  // printed.
  if (found != state.Runs.end() && found->second.LastCycle >= state.Cycle - 1) {
    RepeatRun& run = found->second;
    ++run.Repeats;
    run.LastCycle = state.Cycle;
    return;
  }
  std::string text;
  if (found != state.Runs.end()) {
    text += RepeatSummary(port, gbkText, found->second);
    state.Runs.erase(found);
  }
  text += PortPrefix(time, port) + "failure  " + GbkToUtf8(gbkText) + '\n';
  state.Runs[gbkText] = RepeatRun{state.Cycle, state.Cycle, 0};
  Write(text);
}

void ReadableEventOutput::CycleEnded(int port, int cycle, int result) {
  std::lock_guard<std::mutex> hold(mutex_);
  // The retry belongs to the same cycle, so the counts, the runs and Cycle stay untouched.
  if (result == 0) {
    Write("port " + std::to_string(port) + "  cycle " + std::to_string(cycle) +
          ": the driver was busy, DoRead is tried again\n");
    return;
  }
  PortState& state = ports_[port];
  std::string text;
  // A run of repeats ends with the first finished cycle that did not show the failure.
  for (auto run = state.Runs.begin(); run != state.Runs.end();) {
    // At the end of cycle 5 a run last seen in cycle 4 is closed; one seen in cycle 5 stays, since
    // cycle 6 may extend it.
    if (run->second.LastCycle < cycle) {
      text += RepeatSummary(port, run->first, run->second);
      run = state.Runs.erase(run);
    } else {
      ++run;
    }
  }
  text += "port " + std::to_string(port) + "  cycle " + std::to_string(cycle) + ": " +
          Counted(state.Values, "value") + ", " + Counted(state.Failures, "failure") + '\n';
  Write(text);
  state.Cycle = cycle + 1;
  state.Values = 0;
  state.Failures = 0;
}

void ReadableEventOutput::Finish() {
  std::lock_guard<std::mutex> hold(mutex_);
  std::string text;
  for (auto& [port, state] : ports_) {
    for (const auto& [gbkText, run] : state.Runs) text += RepeatSummary(port, gbkText, run);
    // Emptied so that a second call does not print the same summaries again.
    state.Runs.clear();
  }
  if (!text.empty()) Write(text);
}

std::string ReadableEventOutput::RepeatSummary(int port, const std::string& gbkText,
                                               const RepeatRun& run) {
  // The first occurrence already has its own line. Repeats leaves it out, hence the + 1 below:
  // shown in cycle 3 and repeated in cycle 4 reads "2 times in cycles 3-4".
  if (run.Repeats == 0) return "";
  std::string cycles =
      run.FirstCycle == run.LastCycle
          ? "cycle " + std::to_string(run.FirstCycle)
          : "cycles " + std::to_string(run.FirstCycle) + "-" + std::to_string(run.LastCycle);
  return "port " + std::to_string(port) + "  failure repeated: " + std::to_string(run.Repeats + 1) +
         " times in " + cycles + "  " + GbkToUtf8(gbkText) + '\n';
}
