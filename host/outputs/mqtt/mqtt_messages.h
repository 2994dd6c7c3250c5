// The messages the MQTT output publishes: one per delivered value, one per failure and
// per unserved request.
//
//     PREFIX/PORT/KEY        {"time":1797500000.25,"name":"T1","device":1,"code":500,
//                             "channel":2006,"value":300}
//     PREFIX/PORT/KEY/error  {"time":1797500000.25,"name":"T1","device":1,"code":500,
//                             "channel":2006,"text":"设备号超界。通道名 = T1"}
//
//     PREFIX/PORT/status     online | offline   (retained)
//
// A port's status is published when its first cycle has run (online), when its line is
// lost (offline) and when it is back (online), always retained, so that a subscriber
// that comes later learns the port's state at once.
//
// With --mqtt-batch the values of each finished cycle of a port go in one message
// instead, in the order delivered, each with its key, time and name:
//
//     PREFIX/PORT/cycle      {"port":1,"cycle":12,"values":[{"key":2,"time":1797500000.25,
//                             "name":"T1","device":1,"code":500,"channel":2006,
//                             "value":300},...]}
//
// ("values" may be empty: every value of the cycle failed); failures and unserved
// requests still go to their error topics, one message each.
//
// An unserved request (DoRead raised before serving it) goes to its error topic too,
// with "reason" (the host's words) in place of "text". A report the host could not place
// on a request goes to PREFIX/PORT/error with its time and text alone. The payloads are
// JSON in UTF-8, written by json_format.h, so numbers are exact as in the JSON lines: a
// double in its shortest form that reads back as the same double; `time` is seconds
// since 1970 (UTC).
#pragma once

#include <string>

#include "host/outputs/event_output.h"

struct MqttMessage {
  std::string Topic;
  std::string Payload;
  bool Retain = false;  // the broker keeps it as the topic's last message
};

MqttMessage MqttValueMessage(const std::string& prefix, const EventRequest& request,
                             const DeliveredData& data, const DeliveredValue& value, bool retain);
MqttMessage MqttFailureMessage(const std::string& prefix, const EventRequest& request, double time,
                               const std::string& utf8Text, const std::string& meaning);
MqttMessage MqttUnservedMessage(const std::string& prefix, const EventRequest& request, double time,
                                const std::string& reason);

// The values of one port's cycle, gathered for one message (--mqtt-batch).
class MqttCycleMessage {
 public:
  // Adds each value of `data`.
  void Add(const EventRequest& request, const DeliveredData& data);
  bool Empty() const { return values_.empty(); }
  // The message to PREFIX/PORT/cycle with every value added; starts empty again.
  MqttMessage Take(const std::string& prefix, int port, int cycle, bool retain);

 private:
  std::string values_;  // the values' objects so far, each after a comma
};

MqttMessage MqttPortStatusMessage(const std::string& prefix, int port, bool online);
