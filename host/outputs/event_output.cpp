#include "host/outputs/event_output.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "host/outputs/json_format.h"
#include "host/base/text_encoding.h"

std::mutex& TerminalMutex() {
  static std::mutex mutex;
  return mutex;
}

void WriteAndFlush(std::ostream& out, const std::string& text) {
  errno = 0;  // so that a failure below is told by its own cause
  out << text << std::flush;
  if (!out) throw OutputFailure(OutputFailureText());
}

std::string OutputFailureText() {
  int cause = errno;
  std::string text = "cannot write the output";
  if (cause != 0) text += std::string(": ") + std::strerror(cause);
  return text;
}

std::string JsonDataLine(std::optional<int> port, const DeliveredData& data) {
  std::string line = "{\"event\":\"data\",";
  if (port) {
    line += "\"port\":";
    AppendJsonNumber(&line, *port);
    line += ',';
  }
  line += "\"key\":";
  AppendJsonNumber(&line, data.ChannelKey);
  line += ",\"time\":";
  AppendJsonNumber(&line, data.Time);
  line += ",\"values\":[";
  for (std::size_t i = 0; i < data.Values.size(); ++i) {
    const DeliveredValue& value = data.Values[i];
    if (i > 0) line += ',';
    line += "{\"device\":";
    AppendJsonNumber(&line, value.DeviceNumber);
    line += ",\"code\":";
    AppendJsonNumber(&line, value.RequestCode);
    line += ",\"channel\":";
    AppendJsonNumber(&line, value.ChannelNumber);
    line += ",\"value\":";
    AppendJsonNumber(&line, value.Value);
    line += '}';
  }
  line += "]}";
  return line;
}

std::string JsonErrorLine(int port, const std::string& utf8Text) {
  std::string line = "{\"event\":\"error\",\"port\":";
  AppendJsonNumber(&line, port);
  line += ",\"text\":";
  AppendJsonString(&line, utf8Text);
  line += '}';
  return line;
}

std::string JsonCycleLine(int port, int cycle, int result) {
  std::string line = "{\"event\":\"cycle\",\"port\":";
  AppendJsonNumber(&line, port);
  line += ",\"cycle\":";
  AppendJsonNumber(&line, cycle);
  line += ",\"result\":";
  AppendJsonNumber(&line, result);
  line += '}';
  return line;
}

std::string ReadableTime(double secondsSinceEpoch) {
  if (!std::isfinite(secondsSinceEpoch)) return "(no time)";
  double whole = std::floor(secondsSinceEpoch);
  long milliseconds = std::lround((secondsSinceEpoch - whole) * 1000.0);
  if (milliseconds == 1000) {
    whole += 1;
    milliseconds = 0;
  }
  std::time_t seconds = static_cast<std::time_t>(whole);
  std::tm parts{};
  if (gmtime_r(&seconds, &parts) == nullptr) return "(no time)";
  char buffer[48];
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d:%02d.%03ld", parts.tm_year + 1900,
                parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec,
                milliseconds);
  return buffer;
}

void JsonEventOutput::WriteLine(const std::string& line) {
  std::lock_guard<std::mutex> hold(TerminalMutex());
  WriteAndFlush(out_, line + '\n');
}

void JsonEventOutput::Data(int port, const DeliveredData& data) {
  WriteLine(JsonDataLine(port, data));
}

void JsonEventOutput::Failure(int port, double, const std::string& gbkText) {
  WriteLine(JsonErrorLine(port, GbkToUtf8(gbkText)));
}

void JsonEventOutput::CycleEnded(int port, int cycle, int result) {
  WriteLine(JsonCycleLine(port, cycle, result));
}

namespace {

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

void ReadableEventOutput::WriteLine(const std::string& line) { WriteAndFlush(out_, line + '\n'); }

void ReadableEventOutput::Data(int port, const DeliveredData& data) {
  std::string name;
  auto found = channelNames_.find({port, data.ChannelKey});
  if (found != channelNames_.end()) name = found->second;
  std::lock_guard<std::mutex> hold(TerminalMutex());
  ports_[port].Values += static_cast<int>(data.Values.size());
  for (const DeliveredValue& value : data.Values) {
    std::string line = PortPrefix(data.Time, port) + "key " + std::to_string(data.ChannelKey) +
                       "  device " + std::to_string(value.DeviceNumber) + "  channel " +
                       std::to_string(value.ChannelNumber) + "  value " +
                       ReadableNumber(value.Value);
    if (!name.empty()) line += "  " + name;
    WriteLine(line);
  }
  if (data.Values.empty()) {
    WriteLine(PortPrefix(data.Time, port) + "key " + std::to_string(data.ChannelKey) +
              "  (no values)" + (name.empty() ? "" : "  " + name));
  }
}

void ReadableEventOutput::Failure(int port, double time, const std::string& gbkText) {
  std::lock_guard<std::mutex> hold(TerminalMutex());
  PortState& state = ports_[port];
  ++state.Failures;
  auto found = state.Runs.find(gbkText);
  if (found != state.Runs.end() && found->second.LastCycle >= state.Cycle - 1) {
    RepeatRun& run = found->second;
    ++run.Repeats;
    run.LastCycle = state.Cycle;
    return;
  }
  if (found != state.Runs.end()) {
    WriteRepeatSummary(port, gbkText, found->second);
    state.Runs.erase(found);
  }
  WriteLine(PortPrefix(time, port) + "failure  " + GbkToUtf8(gbkText));
  state.Runs[gbkText] = RepeatRun{state.Cycle, state.Cycle, 0};
}

void ReadableEventOutput::CycleEnded(int port, int cycle, int result) {
  std::lock_guard<std::mutex> hold(TerminalMutex());
  if (result == 0) {
    WriteLine("port " + std::to_string(port) + "  cycle " + std::to_string(cycle) +
              ": the driver was busy, DoRead is tried again");
    return;
  }
  PortState& state = ports_[port];
  // A run of repeats ends with the first finished cycle that did not show the failure.
  for (auto run = state.Runs.begin(); run != state.Runs.end();) {
    if (run->second.LastCycle < cycle) {
      WriteRepeatSummary(port, run->first, run->second);
      run = state.Runs.erase(run);
    } else {
      ++run;
    }
  }
  WriteLine("port " + std::to_string(port) + "  cycle " + std::to_string(cycle) + ": " +
            Counted(state.Values, "value") + ", " + Counted(state.Failures, "failure"));
  state.Cycle = cycle + 1;
  state.Values = 0;
  state.Failures = 0;
}

void ReadableEventOutput::Finish() {
  std::lock_guard<std::mutex> hold(TerminalMutex());
  for (auto& [port, state] : ports_) {
    for (const auto& [text, run] : state.Runs) WriteRepeatSummary(port, text, run);
    state.Runs.clear();
  }
}

void ReadableEventOutput::WriteRepeatSummary(int port, const std::string& gbkText,
                                             const RepeatRun& run) {
  if (run.Repeats == 0) return;
  std::string cycles =
      run.FirstCycle == run.LastCycle
          ? "cycle " + std::to_string(run.FirstCycle)
          : "cycles " + std::to_string(run.FirstCycle) + "-" + std::to_string(run.LastCycle);
  WriteLine("port " + std::to_string(port) + "  failure repeated: " +
            std::to_string(run.Repeats + 1) + " times in " + cycles + "  " + GbkToUtf8(gbkText));
}
