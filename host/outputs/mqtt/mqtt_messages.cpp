/*
 * Turns a delivered value, a failure, an unserved request or a port's state into a topic and
 * payload ready to publish. The free functions keep nothing between calls. MqttCycleMessage does:
 * Add appends JSON objects to one string while a cycle runs, and Take wraps them as an array and
 * empties the string for the next cycle. Nothing here locks, so callers on several threads must
 * serialize Add and Take.
 */
#include "host/outputs/mqtt/mqtt_messages.h"

#include "host/outputs/json_format.h"

namespace {

std::string PortTopic(const std::string& prefix, int port) {
  return prefix + "/" + std::to_string(port);
}

// An unplaced request has no key to name, so port -3 under asciidrv gives asciidrv/-3/error, while
// key 42 on port 7 gives asciidrv/7/42/error.
std::string ErrorTopic(const std::string& prefix, const EventRequest& request) {
  if (!request.Known) return PortTopic(prefix, request.Port) + "/error";
  return PortTopic(prefix, request.Port) + "/" + std::to_string(request.Key) + "/error";
}

}  // namespace

MqttMessage MqttValueMessage(const std::string& prefix, const EventRequest& request,
                             const DeliveredData& data, const DeliveredValue& value, bool retain) {
  // The object's own key, which names the request whenever the host could place it.
  return MqttMessage{PortTopic(prefix, request.Port) + "/" + std::to_string(data.ChannelKey),
                     JsonValuePayload(request, data.Time, value), retain};
}

MqttMessage MqttFailureMessage(const std::string& prefix, const EventRequest& request, double time,
                               const std::string& utf8Text, const std::string& meaning) {
  return MqttMessage{ErrorTopic(prefix, request),
                     JsonFailurePayload(request, time, "text", utf8Text, &meaning), false};
}

MqttMessage MqttUnservedMessage(const std::string& prefix, const EventRequest& request, double time,
                                const std::string& reason) {
  return MqttMessage{ErrorTopic(prefix, request),
                     JsonFailurePayload(request, time, "reason", reason), false};
}

void MqttCycleMessage::Add(const EventRequest& request, const DeliveredData& data) {
  for (const DeliveredValue& value : data.Values) {
    // The comma goes first, so the string is empty exactly when no value was added, and Take has
    // one character to cut.
    values_ += ',';
    JsonObject entry(&values_);
    entry.Number("key", data.ChannelKey).Number("time", data.Time);
    if (request.Known) entry.String("name", request.Name);
    entry.Number("device", value.DeviceNumber)
        .Number("code", value.RequestCode)
        .Number("channel", value.ChannelNumber)
        .Number("value", value.Value)
        .Number("raw", value.RawValue())
        .Unit(request.Unit)
        .End();
  }
}

MqttMessage MqttCycleMessage::Take(const std::string& prefix, int port, int cycle, bool retain) {
  // substr(1) of an empty string would throw std::out_of_range, so a cycle without values is
  // handled apart and gives [].
  std::string values = "[" + (values_.empty() ? std::string() : values_.substr(1)) + "]";
  values_.clear();
  return MqttMessage{
      PortTopic(prefix, port) + "/cycle",
      JsonObject().Number("port", port).Number("cycle", cycle).Raw("values", values).Close(),
      retain};
}

MqttMessage MqttPortStatusMessage(const std::string& prefix, int port, bool online) {
  return MqttMessage{PortTopic(prefix, port) + "/status", online ? "online" : "offline", true};
}
