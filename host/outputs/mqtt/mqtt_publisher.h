// MqttPublisher: the MQTT output's one connection to its broker, on a thread of its own.
//
// The MQTT output hands it messages (Publish) on the fan-out's writer thread; Publish only
// queues them in its MqttOutbox and wakes the publisher's thread, so neither the writer
// nor the polling ever waits for the broker. The thread connects with
// libmosquitto (MQTT 3.1.1, a clean session; TLS for mqtts://, the broker's certificate
// verified), sends what waits with QoS 1, keeping at
// most MaxInFlight messages unacknowledged, and when a connection cannot be made or
// ends it tries again after a pause that doubles from 0.1 s up to 5 s (and starts again
// from 0.1 s once a connection was accepted). Every connection is a new libmosquitto
// client: what was in flight when one ended goes back to the outbox and is sent again
// on the next, so nothing the broker did not acknowledge is forgotten.
//
// Each change of the connection is reported in one line through `report`: connected,
// lost, cannot connect or refused (once for a series of attempts that fail), the queue
// full (once until the broker takes messages again). The password goes to libmosquitto
// only: no report holds it.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "host/outputs/event_output.h"
#include "host/outputs/mqtt/mqtt_messages.h"
#include "host/outputs/mqtt/mqtt_target.h"

struct MqttPublisherState;

struct MqttTally {
  std::uint64_t Published = 0;  // acknowledged by the broker
  std::uint64_t Dropped = 0;    // pushed out of a full queue
  std::uint64_t Unsent = 0;     // still held when the publisher ended
};

class MqttPublisher {
 public:
  using Report = std::function<void(const std::string& line)>;

  // Starts the thread, which connects at once to `settings.Target` (with
  // `settings.CaFile`) and holds up to `settings.QueueLimit` messages. HostFailure
  // (HostFault) when the thread cannot be started.
  MqttPublisher(const MqttSettings& settings, std::optional<std::string> password, Report report);
  ~MqttPublisher();  // Finish without waiting, if Finish was not called
  MqttPublisher(const MqttPublisher&) = delete;
  MqttPublisher& operator=(const MqttPublisher&) = delete;

  // Queues `message` for the broker; thread-safe, never waits for the network.
  void Publish(MqttMessage message);

  // Gives the thread up to `wait` to send what is held (reconnecting if it must), then
  // ends it; what it could not send is counted as unsent. A wait for messages still held
  // says so (a person sees why the run does not end) and ends at a stop request that
  // comes meanwhile (settings.Control); one requested before, which asked the run to end
  // gracefully, is not a request to give up the messages. A thread that is still held
  // in an attempt to connect (a host that does not answer) is left to end by itself.
  // Called once; later calls give the same tally.
  MqttTally Finish(std::chrono::milliseconds wait);
  // The messages held now (waiting or unacknowledged) and those dropped so far;
  // thread-safe, never waits for the network.
  SinkQueue Queue() const;

  // Messages the broker may hold unacknowledged: libmosquitto's own default limit.
  static constexpr std::size_t MaxInFlight = 20;

 private:
  std::shared_ptr<MqttPublisherState> shared_;  // also the thread's, which may outlive Finish
  std::thread thread_;
  std::optional<MqttTally> tally_;
  const RunControl* control_ = nullptr;  // settings.Control
};
