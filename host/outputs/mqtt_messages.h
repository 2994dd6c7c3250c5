// The messages the MQTT output publishes: one per delivered value, one per failure.
//
//     PREFIX/PORT/KEY        {"time":1797500000.25,"name":"T1","device":1,"code":500,
//                             "channel":2006,"value":300}
//     PREFIX/PORT/KEY/error  {"time":1797500000.25,"text":"设备号超界。通道名 = T1"}
//
// The payloads are JSON in UTF-8, written with the JSON lines' builders (json_format.h),
// so numbers are exact in the same way: a double in its shortest form that reads back
// as the same double. `time` is seconds since 1970 (UTC). A failure whose request is
// not known goes to PREFIX/PORT/error.
#pragma once

#include <optional>
#include <string>

#include "host/outputs/event_output.h"

struct MqttMessage {
  std::string Topic;
  std::string Payload;
  bool Retain = false;  // the broker keeps it as the topic's last message
};

std::string MqttValueTopic(const std::string& prefix, int port, int key);
std::string MqttFailureTopic(const std::string& prefix, int port, std::optional<int> key);

// `name` is the channel's name from the table (UTF-8).
std::string MqttValuePayload(double time, const std::string& name, const DeliveredValue& value);
std::string MqttFailurePayload(double time, const std::string& utf8Text);
