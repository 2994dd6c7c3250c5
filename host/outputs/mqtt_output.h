// MqttOutput (--mqtt URL): every delivered value and every failure published to an MQTT
// broker (the topics and payloads of mqtt_messages.h), with QoS 1; with --mqtt-retain the
// broker keeps each key's last value for subscribers that come later.
//
// A broker that is down or goes away is no fault of the run: the publisher queues what
// it cannot send (at most --mqtt-queue messages, the oldest dropped beyond that) and
// reconnects, while polling goes on. At the end of the run the publisher has up to
// --mqtt-wait to send what is queued; then one line on the diagnostics stream tells how
// many messages the broker took, how many were dropped and how many were not sent.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <utility>

#include "host/outputs/event_output.h"
#include "host/outputs/mqtt_publisher.h"
#include "host/outputs/mqtt_target.h"

class MqttOutput : public EventOutput {
 public:
  // Starts publishing; the connection is made on the publisher's thread. The password
  // comes from the environment (MqttPasswordFromEnvironment): HostFailure (BadUse) for
  // one without a user, and for a CA file that cannot be read. `channelNames` by (port,
  // key), UTF-8; `diagnostics` takes the connection's reports and the tally, a line each,
  // and a warning when the password would cross the network unencrypted.
  static std::unique_ptr<MqttOutput> Start(const MqttSettings& settings,
                                           std::map<std::pair<int, int>, std::string> channelNames,
                                           std::ostream& diagnostics);

  void Data(int port, const DeliveredData& data) override;
  void Failure(int port, double time, const std::string& gbkText) override;
  void CycleEnded(int, int, int) override {}
  void Finish() override;

 private:
  MqttOutput(const MqttSettings& settings, std::optional<std::string> password,
             std::map<std::pair<int, int>, std::string> channelNames, std::ostream& diagnostics);

  const MqttSettings settings_;
  const std::map<std::pair<int, int>, std::string> channelNames_;
  std::ostream& diagnostics_;
  MqttPublisher publisher_;
};
