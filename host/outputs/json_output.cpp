#include "host/outputs/json_output.h"

#include "host/outputs/json_format.h"
#include "host/outputs/terminal_writer.h"

void JsonEventOutput::WriteStartOnce() {
  // Before the first event, not when the output is made: a run refused while its other
  // outputs are made writes no line at all.
  std::call_once(started_, [this] {
    if (!startLine_.empty()) WriteToTerminal(out_, startLine_ + '\n');
  });
}

void JsonEventOutput::WriteLine(const std::string& line) {
  WriteStartOnce();
  WriteToTerminal(out_, line + '\n');
}

void JsonEventOutput::Data(const EventRequest& request, const DeliveredData& data) {
  std::lock_guard<std::mutex> hold(mutex_);
  line_.clear();  // keeps its storage from line to line
  AppendJsonDataLine(&line_, &request, data);
  WriteStartOnce();
  WriteToTerminal(out_, line_);
}

JsonEventOutput::JsonEventOutput(std::ostream& out, const RunDescription& run)
    : out_(out), startLine_(JsonStartLine(run)) {}

void JsonEventOutput::Failure(const EventRequest& request, double time, const FailureText& text) {
  WriteLine(JsonErrorLine(request, time, text.Utf8(), text.Meaning()));
}

void JsonEventOutput::Unserved(const EventRequest& request, double time,
                               const std::string& reason) {
  WriteLine(JsonUnservedLine(request, time, reason));
}

void JsonEventOutput::Interrupted(const EventRequest& request, double time) {
  WriteLine(JsonInterruptedLine(request, time));
}

void JsonEventOutput::CycleEnded(int port, int cycle, int result) {
  WriteLine(JsonCycleLine(port, cycle, result));
}

void JsonEventOutput::PortChanged(const PortChange& change) { WriteLine(JsonPortLine(change)); }

void JsonEventOutput::Summary(const RunSummary& summary) { WriteLine(JsonSummaryLine(summary)); }
