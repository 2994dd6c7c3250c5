#include "host/ports/port_stack.h"

#include <utility>

#include "host/ports/line_settling.h"

namespace {

// A note that writes what a wrapper put aside as a trace line marked `mark`.
PutAsideNote TraceNote(int port, const char* mark, TraceForm form, ShownZone zone,
                       const TraceLineWriter& writeTrace) {
  return [port, mark, form, zone, writeTrace](const std::string& bytes) {
    writeTrace(TraceLine(port, mark, ShownBytes(bytes, form), zone));
  };
}

}  // namespace

std::unique_ptr<PortBackend> WrapPortBackend(std::unique_ptr<PortBackend> backend,
                                             const PortWrapping& options,
                                             const PortArgument& argument,
                                             int timeoutMilliseconds, ShownZone zone,
                                             const TraceLineWriter& writeTrace,
                                             PortCounters& counters) {
  const int id = argument.Id;
  const bool traced = options.Trace.has_value();
  const TraceForm form = options.Trace.value_or(TraceForm::Text);
  SettleWindow* window = nullptr;
  if (argument.Kind != PortKind::Sim && options.SettleMilliseconds > 0) {
    auto settling = std::make_unique<LineSettling>(
        std::move(backend), options.SettleMilliseconds, timeoutMilliseconds, counters,
        traced ? TraceNote(id, "drained", form, zone, writeTrace) : nullptr);
    window = &settling->Window();
    backend = std::move(settling);
  }
  if (options.Matching != ReplyMatch::Off) {
    backend = std::make_unique<ReplyMatching>(
        std::move(backend), options.Matching, counters,
        traced ? TraceNote(id, "discarded", form, zone, writeTrace) : nullptr, window);
  }
  if (traced)
    backend = std::make_unique<FrameTrace>(std::move(backend), id, writeTrace, form, zone);
  return backend;
}
