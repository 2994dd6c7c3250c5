// MqttOutput (--mqtt URL): every delivered value, every failure and every unserved
// request published to an MQTT broker (the topics and payloads of mqtt_messages.h), with
// QoS 1; with --mqtt-retain the broker keeps each key's last value for subscribers that
// come later. Each port's status (online, offline while its line is lost) is retained
// on PREFIX/PORT/status. With --mqtt-batch each finished cycle of a port is one message
// instead of one per value (PREFIX/PORT/cycle, all its values in one payload), for rates
// at which a message per value would outrun the broker; a retained one is the port's last
// cycle.
//
// What it promises: it keeps (publishes) every delivered value, every failure and every
// unserved request; it drops cycle ends and the summary, which are the run's own, and,
// while the broker is away, the oldest messages beyond --mqtt-queue, counted in the
// summary. A broker that is away never slows or stops the polling.
//
// A broker that is down or goes away is no fault of the run: the publisher queues what
// it cannot send (at most --mqtt-queue messages, the oldest dropped beyond that) and
// reconnects, while polling goes on. When polling is over, Settle gives the publisher up
// to --mqtt-wait to send what is queued; what the broker took, what was dropped and what
// was not sent then go into the run's summary. A run that ends without its summary has
// them written on the diagnostics stream by Finish instead.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <set>
#include <string>

#include "host/outputs/event_output.h"
#include "host/outputs/mqtt/mqtt_messages.h"
#include "host/outputs/mqtt/mqtt_publisher.h"
#include "host/outputs/mqtt/mqtt_target.h"

class MqttOutput : public EventOutput {
 public:
  // Starts publishing; the connection is made on the publisher's thread. The password
  // comes from the environment (TakeMqttPassword): HostFailure (BadUse) for one without
  // a user or one that would cross the network unencrypted, and for a CA file that
  // cannot be read. `diagnostics` takes the connection's reports, a line each.
  static std::unique_ptr<MqttOutput> Start(const MqttSettings& settings, std::ostream& diagnostics);

  void Data(const EventRequest& request, const DeliveredData& data) override;
  void Failure(const EventRequest& request, double time, const FailureText& text) override;
  void Unserved(const EventRequest& request, double time, const std::string& reason) override;
  // Publishes the port's cycle with --mqtt-batch; a port's first cycle that ran makes it
  // online (its retained status).
  void CycleEnded(int port, int cycle, int result) override;
  void PortChanged(const PortChange& change) override;
  // Settles (below): what became of the messages.
  void AddToSummary(RunSummary& summary) override;
  void Finish() override;
  void AddSinkQueues(std::vector<SinkQueue>& queues) override {
    queues.push_back(publisher_.Queue());
  }

  // Waits up to --mqtt-wait for the broker to take what is held, then stops publishing;
  // what became of the messages. Later calls give the same.
  MqttSummary Settle();

 private:
  MqttOutput(const MqttSettings& settings, std::optional<std::string> password,
             std::ostream& diagnostics);

  // With --mqtt-batch, what a port's running cycle delivered so far.
  struct PortCycle {
    MqttCycleMessage Values;
    int Finished = 0;  // the last cycle published
  };

  const MqttSettings settings_;
  std::ostream& diagnostics_;
  MqttPublisher publisher_;
  bool settled_ = false;  // only the main thread settles, after the last event
  std::mutex mutex_;
  std::set<int> announced_;          // ports whose status was published; guarded by mutex_
  std::map<int, PortCycle> cycles_;  // guarded by mutex_; by port
};
