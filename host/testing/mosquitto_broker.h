// Test support for the MQTT output: a mosquitto broker of the test's own and a
// subscriber that records what reaches it.
//
// The broker is a separate process (Debian's mosquitto) on a loopback port, listening on
// 127.0.0.1 only, without persistence, so that a broker started again has forgotten
// everything. It is ready when its log says it runs (read line by line, nothing sleeps
// to wait), and it is stopped by its process id.
#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "host/testing/loopback_port.h"
#include "host/testing/subprocess.h"

struct mosquitto;

// A certificate authority of the test's own and a broker certificate it signed for
// 127.0.0.1 (made with openssl in the scratch directory): PEM file paths.
struct TestCertificates {
  std::string Authority;
  std::string BrokerCertificate;
  std::string BrokerKey;
};
// False, with the test failed, when openssl cannot make them.
bool MakeTestCertificates(TestCertificates* certificates);

// How a subscriber logs in: anonymous over TCP unless told otherwise.
struct SubscriberLogin {
  std::string User;  // empty: anonymous
  std::string Password;
  std::string Authority;  // not empty: TLS, the broker's certificate checked against it
};

class TestBroker {
 public:
  // `name` tells the scratch files of brokers in one test apart.
  TestBroker(std::string name, int port);
  ~TestBroker();  // stops it if it runs
  TestBroker(const TestBroker&) = delete;
  TestBroker& operator=(const TestBroker&) = delete;

  int Port() const { return port_; }
  // Writes the configuration (the listener, anonymous clients allowed, no persistence,
  // then `extraConfig`), starts the broker and waits until it runs. False, with the test
  // failed, when it does not come up.
  bool Start(const std::string& extraConfig = "");
  // Stops the broker by its id (SIGTERM) and reaps it.
  void Stop();
  // Rewrites the configuration with `extraConfig` and has the running broker read it
  // again (SIGHUP); returns once its log says it did.
  bool Reload(const std::string& extraConfig);

 private:
  std::string Configuration(const std::string& extraConfig) const;
  bool WaitForLog(const std::string& text);
  std::string name_;
  int port_;
  std::string configPath_;
  std::unique_ptr<RunningProgram> program_;
};

// A message as the subscriber got it.
struct ReceivedMessage {
  std::string Topic;
  std::string Payload;
  bool Retained = false;  // sent from the broker's store, not as it was published
};

// A subscriber on a libmosquitto network thread of its own, subscribed with QoS 1.
class TestSubscriber {
 public:
  using Messages = std::vector<ReceivedMessage>;
  // Connects to the broker on `port` and subscribes to `filter`; Subscribed() tells
  // whether the broker confirmed the subscription (waited for here).
  TestSubscriber(const std::string& clientId, int port, const std::string& filter,
                 const SubscriberLogin& login = SubscriberLogin());
  ~TestSubscriber();  // disconnects
  TestSubscriber(const TestSubscriber&) = delete;
  TestSubscriber& operator=(const TestSubscriber&) = delete;

  bool Subscribed() const { return subscribed_; }
  // Waits until `enough` holds for what was received so far; false after `limitSeconds`.
  bool WaitFor(const std::function<bool(const Messages&)>& enough, int limitSeconds = 20);
  Messages Received();
  // Publishes `payload` to `topic` with QoS 1 (a marker that follows what the broker
  // sends on subscribing).
  void Publish(const std::string& topic, const std::string& payload);
  // Waits until the network thread has seen the connection end (the broker went): it has
  // then taken every message the broker sent before; false after `limitSeconds`.
  bool WaitUntilDisconnected(int limitSeconds = 20);
  // Disconnects and stops the network thread; what was received stays.
  void Close();

  // For libmosquitto's callbacks.
  void Arrived(ReceivedMessage message);
  void Confirmed();
  void Disconnected();

 private:
  mosquitto* client_ = nullptr;
  std::string filter_;
  bool subscribed_ = false;
  bool closed_ = false;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool confirmed_ = false;     // guarded by mutex_
  bool disconnected_ = false;  // guarded by mutex_
  Messages received_;          // guarded by mutex_
};
