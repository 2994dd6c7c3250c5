/*
 * Builds the topics and JSON payloads for values and failures as plain strings, each payload
 * written front to back, so the order of the appends is the order of the fields.
 */
#include "host/outputs/mqtt_messages.h"

#include "host/outputs/json_format.h"

std::string MqttValueTopic(const std::string& prefix, int port, int key) {
  return prefix + "/" + std::to_string(port) + "/" + std::to_string(key);
}

std::string MqttFailureTopic(const std::string& prefix, int port, std::optional<int> key) {
  // Without a key the failure belongs to the whole port: prefix "plant" and port 1 give
  // "plant/1/error", while key 7 gives "plant/1/7/error".
  if (!key) return prefix + "/" + std::to_string(port) + "/error";
  return MqttValueTopic(prefix, port, *key) + "/error";
}

std::string MqttValuePayload(double time, const std::string& name, const DeliveredValue& value) {
  std::string payload = "{\"time\":";
  AppendJsonNumber(&payload, time);
  payload += ",\"name\":";
  AppendJsonString(&payload, name);
  payload += ",\"device\":";
  AppendJsonNumber(&payload, value.DeviceNumber);
  payload += ",\"code\":";
  AppendJsonNumber(&payload, value.RequestCode);
  payload += ",\"channel\":";
  AppendJsonNumber(&payload, value.ChannelNumber);
  payload += ",\"value\":";
  AppendJsonNumber(&payload, value.Value);
  payload += '}';
  return payload;
}

std::string MqttFailurePayload(double time, const std::string& utf8Text) {
  std::string payload = "{\"time\":";
  AppendJsonNumber(&payload, time);
  payload += ",\"text\":";
  AppendJsonString(&payload, utf8Text);
  payload += '}';
  return payload;
}
