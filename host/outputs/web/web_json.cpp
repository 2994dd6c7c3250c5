/*
 * Turns live snapshots and stored runs' records into nlohmann::json values, and those into text.
 * LiveJson builds each channel's object on ChannelJson, so that a live channel and a stored one
 * describe themselves with the same fields. Nothing here keeps state: a result depends on its
 * argument alone.
 */
#include "host/outputs/web/web_json.h"

#include <cmath>

namespace {

// Number(21.5) stays 21.5; NaN and both infinities become null already in the value, before any
// text is made.
nlohmann::json Number(double value) {
  if (!std::isfinite(value)) return nullptr;
  return value;
}

}  // namespace

nlohmann::json ChannelJson(const OutputChannel& channel) {
  return {{"port", channel.Port},     {"key", channel.Key},   {"name", channel.Name},
          {"device", channel.Device}, {"code", channel.Code}, {"channel", channel.Channel},
          {"unit", channel.Unit}};
}

nlohmann::json LiveJson(const LiveSnapshot& snapshot) {
  nlohmann::json ports = nlohmann::json::array();
  for (const PortLiveState& port : snapshot.Ports) {
    // The length of the outage still running, added below to the seconds before it. With Now 130,
    // OfflineSince 100 and 40 seconds before, offline_seconds is 70. A negative difference, as
    // after the clock was set back, counts as 0.
    const double now = port.Offline ? snapshot.Now - port.OfflineSince : 0;
    ports.push_back({{"port", port.Port},
                     {"online", !port.Offline},
                     {"since", port.Offline ? Number(port.OfflineSince) : nlohmann::json()},
                     {"reason", port.OfflineReason},
                     {"cycles", port.Cycles},
                     {"offline_seconds", port.OfflineSecondsBefore + (now > 0 ? now : 0)}});
  }
  nlohmann::json channels = nlohmann::json::array();
  for (const ChannelLiveState& channel : snapshot.Channels) {
    nlohmann::json item = ChannelJson(channel.Row);
    // Without a value yet, value, time and age are null together; raw is tested apart, since a
    // value can come without one.
    item["value"] = channel.Value ? Number(*channel.Value) : nlohmann::json();
    item["raw"] = channel.Raw ? Number(*channel.Raw) : nlohmann::json();
    item["time"] = channel.Value ? Number(channel.ValueTime) : nlohmann::json();
    item["age"] = channel.Value ? Number(snapshot.Now - channel.ValueTime) : nlohmann::json();
    item["values"] = channel.Values;
    item["failures"] = channel.Failures;
    item["last_failure"] = channel.LastFailure.empty()
                               ? nlohmann::json()
                               : nlohmann::json{{"text", channel.LastFailure},
                                                {"meaning", channel.LastFailureMeaning},
                                                {"time", Number(channel.LastFailureTime)}};
    nlohmann::json recent = nlohmann::json::array();
    // Two numbers in braces become an array [time, value]; only pairs that begin with a string
    // would make an object.
    for (const RecentValue& value : channel.Recent)
      recent.push_back({Number(value.Time), Number(value.Value)});
    item["recent"] = std::move(recent);
    channels.push_back(std::move(item));
  }
  return {{"version", snapshot.Version},
          {"time", Number(snapshot.Now)},
          {"ports", std::move(ports)},
          {"channels", std::move(channels)}};
}

nlohmann::json RunJson(const StoredRun& run) {
  return {{"run", run.Id},
          {"start_time", Number(run.StartTime)},
          {"end_time", run.EndTime ? Number(*run.EndTime) : nlohmann::json()},
          {"module_version", run.ModuleVersion},
          {"arguments", run.Arguments},
          {"values", run.Values},
          {"failures", run.Failures},
          {"first_time", Number(run.FirstTime)},
          {"last_time", Number(run.LastTime)}};
}

// The indent of -1 gives compact text on one line. With the library's default handler, dump would
// throw on a text that is not UTF-8 and the whole answer would be lost.
std::string JsonText(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}
