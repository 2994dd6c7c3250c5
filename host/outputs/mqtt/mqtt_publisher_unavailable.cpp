// The MQTT publisher of a build without libmosquitto: the Windows one, since Debian has no
// libmosquitto for mingw-w64. --mqtt is refused when the run is built, before anything is
// polled; no publisher is ever made, so the other calls are never reached.
#include "host/base/host_failure.h"
#include "host/outputs/mqtt/mqtt_publisher.h"

MqttPublisher::MqttPublisher(const MqttSettings&, std::optional<std::string>, Report) {
  throw HostFailure::HostFault(
      "--mqtt: this pollhost is built without libmosquitto and publishes to no broker");
}

MqttPublisher::~MqttPublisher() = default;

void MqttPublisher::Publish(MqttMessage) {}

MqttTally MqttPublisher::Finish(std::chrono::milliseconds) { return MqttTally{}; }

SinkQueue MqttPublisher::Queue() const { return {"mqtt", 0, 0}; }
