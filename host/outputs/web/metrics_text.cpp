/*
 * Writes a MetricsInput out as one text, family by family. MetricsText opens each family on an
 * Exposition and then adds its series, which take their name from the family opened last. The
 * figures come from the ports' own counters, the live snapshot, the output waits and the sink
 * queues. Ages and running outages are measured against the snapshot's Now and not against a clock
 * read here, so the same input gives the same text.
 */
#include "host/outputs/web/metrics_text.h"

#include <functional>

#include "host/base/number_text.h"

namespace {

// The result of WriteShortest marks where the string ends, so the buffer needs no terminating
// null.
std::string Number(double value) {
  char text[32];
  return std::string(text, WriteShortest(text, value));
}

// Gathers the text. Family must be called before the first Series, because Series writes the name
// that Family stored; without it a line would have no name.
class Exposition {
 public:
  // Starts a family; the lines of its series follow.
  void Family(const char* name, const char* type, const char* help) {
    name_ = name;
    text_ += std::string("# HELP ") + name + " " + help + "\n# TYPE " + name + " " + type + "\n";
  }
  // The labels must come joined by commas and with their values already escaped. Empty labels
  // leave the braces out, as in "asciidrv_web_streams 1".
  void Series(const std::string& labels, double value) {
    text_ += name_;
    if (!labels.empty()) text_ += "{" + labels + "}";
    text_ += " " + Number(value) + "\n";
  }
  // Moves the text out instead of copying it, so it can be called only on an object that is given
  // up, as with std::move(out) at the end of MetricsText.
  std::string Text() && { return std::move(text_); }

 private:
  std::string name_;
  std::string text_;
};

std::string PortLabel(int port) { return "port=\"" + std::to_string(port) + "\""; }

// Port and key are numbers and need no escaping; the name is free text and does.
std::string ChannelLabels(const OutputChannel& row) {
  return PortLabel(row.Port) + ",key=\"" + std::to_string(row.Key) + "\",name=\"" +
         MetricsLabelValue(row.Name) + "\"";
}

}  // namespace

// Goes over the input once and appends to a new string, so the backslashes it adds are not escaped
// again. Other bytes pass unchanged, and so do UTF-8 characters, whose bytes never equal one of
// the three.
std::string MetricsLabelValue(const std::string& text) {
  std::string escaped;
  for (char c : text) {
    if (c == '\\')
      escaped += "\\\\";
    else if (c == '"')
      escaped += "\\\"";
    else if (c == '\n')
      escaped += "\\n";
    else
      escaped += c;
  }
  return escaped;
}

std::string MetricsText(const MetricsInput& input) {
  Exposition out;
  const LiveSnapshot& live = input.Live;
  using Counter = std::function<long long(const PortFigures&)>;
  // These three families differ only in their names, their help and the field they read, so a new
  // counter of PortFigures needs just one more entry.
  const struct {
    const char* Name;
    const char* Help;
    Counter Read;
  } portCounters[] = {
      {"asciidrv_port_exchanges_total", "Frames written to the port's line.",
       [](const PortFigures& p) { return p.Exchanges; }},
      {"asciidrv_port_timeouts_total", "Reads that ended at their time-out.",
       [](const PortFigures& p) { return p.TimeOuts; }},
      {"asciidrv_port_discarded_frames_total",
       "Replies set aside as not belonging to the frame sent, or drained while the line settled.",
       [](const PortFigures& p) { return p.DiscardedFrames; }},
  };
  // Families are the outer loop and ports the inner one, because the format wants all lines of a
  // family together.
  for (const auto& counter : portCounters) {
    out.Family(counter.Name, "counter", counter.Help);
    for (const PortFigures& port : input.Ports)
      out.Series(PortLabel(port.Port), static_cast<double>(counter.Read(port)));
  }
  out.Family("asciidrv_port_cycles_total", "counter", "Poll cycles whose DoRead ran.");
  for (const PortLiveState& port : live.Ports)
    out.Series(PortLabel(port.Port), static_cast<double>(port.Cycles));
  out.Family("asciidrv_port_failures_total", "counter",
             "Failures the module reported, by their text.");
  for (const PortLiveState& port : live.Ports) {
    // A port without failures gets no line here, since the texts are not known beforehand.
    for (const auto& [text, count] : port.FailuresByText)
      out.Series(PortLabel(port.Port) + ",text=\"" + MetricsLabelValue(text) + "\"",
                 static_cast<double>(count));
  }
  out.Family("asciidrv_port_offline_seconds_total", "counter",
             "Time the port's line was away, the present outage included.");
  for (const PortLiveState& port : live.Ports) {
    // OfflineSecondsBefore holds the ended outages, and this adds the one still running: with Now
    // 110, OfflineSince 100 and 2.5 from before, the line says 12.5.
    const double now = port.Offline ? live.Now - port.OfflineSince : 0;
    // A negative difference counts as 0, so an OfflineSince later than Now takes nothing away from
    // the earlier outages.
    out.Series(PortLabel(port.Port), port.OfflineSecondsBefore + (now > 0 ? now : 0));
  }
  out.Family("asciidrv_port_online", "gauge", "1 while the port's line is there, 0 offline.");
  for (const PortLiveState& port : live.Ports)
    out.Series(PortLabel(port.Port), port.Offline ? 0 : 1);

  out.Family("asciidrv_channel_value", "gauge", "The channel's last value.");
  for (const ChannelLiveState& channel : live.Channels) {
    // A channel that has had no value is left out, since a 0 would look like a measured one.
    if (channel.Value) out.Series(ChannelLabels(channel.Row), *channel.Value);
  }
  out.Family("asciidrv_channel_value_age_seconds", "gauge", "How long ago the last value came.");
  for (const ChannelLiveState& channel : live.Channels) {
    if (channel.Value) out.Series(ChannelLabels(channel.Row), live.Now - channel.ValueTime);
  }
  out.Family("asciidrv_channel_failures_total", "counter",
             "Failures the module reported for the channel.");
  // Unlike the value families, this one lists the channels without a value too, with a count that
  // may be 0.
  for (const ChannelLiveState& channel : live.Channels)
    out.Series(ChannelLabels(channel.Row), static_cast<double>(channel.Failures));

  out.Family("asciidrv_output_waits_total", "counter",
             "Times the polling waited for the outputs to take its events.");
  out.Series("", static_cast<double>(input.Waits.Times));
  out.Family("asciidrv_output_wait_longest_seconds", "gauge",
             "The longest time the polling waited for the outputs.");
  out.Series("", input.Waits.LongestSeconds);
  out.Family("asciidrv_sink_queued", "gauge",
             "What a sink holds for its target now (database: values and failures; mqtt: "
             "messages).");
  for (const SinkQueue& queue : input.Queues)
    out.Series("sink=\"" + MetricsLabelValue(queue.Sink) + "\"", static_cast<double>(queue.Held));
  out.Family("asciidrv_sink_dropped_total", "counter",
             "What a sink's full queue dropped (database: values and failures; mqtt: messages).");
  for (const SinkQueue& queue : input.Queues)
    out.Series("sink=\"" + MetricsLabelValue(queue.Sink) + "\"",
               static_cast<double>(queue.Dropped));
  out.Family("asciidrv_web_streams", "gauge", "Live pages connected now.");
  out.Series("", input.Streams);
  return std::move(out).Text();
}
