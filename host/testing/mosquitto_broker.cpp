/*
 * Gives MQTT tests a real mosquitto broker, certificates for TLS and a client that records what it
 * receives. TestBroker writes a configuration, runs the broker as a child process and follows its
 * log to learn when it is ready. TestSubscriber connects through libmosquitto, whose network
 * thread calls the callbacks below; these hand everything to the object under mutex_ and wake the
 * waiting test through changed_. The test's own thread therefore waits for conditions, each with a
 * time limit, instead of sleeping.
 */
#include "host/testing/mosquitto_broker.h"

#include <gtest/gtest.h>
#include <mosquitto.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>

#include "host/testing/end_to_end_support.h"
#include "host/testing/loopback_port.h"

namespace {

// Runs on libmosquitto's network thread. The library frees the message after the callback, so
// topic and payload are copied; the payload has no terminating zero and is taken by its length.
extern "C" void OnMessage(mosquitto*, void* subscriber, const mosquitto_message* message) {
  ReceivedMessage received;
  received.Topic = message->topic;
  received.Payload.assign(static_cast<const char*>(message->payload),
                          static_cast<std::size_t>(message->payloadlen));
  received.Retained = message->retain;
  static_cast<TestSubscriber*>(subscriber)->Arrived(std::move(received));
}

extern "C" void OnSubscribe(mosquitto*, void* subscriber, int, int, const int*) {
  static_cast<TestSubscriber*>(subscriber)->Confirmed();
}

extern "C" void OnDisconnect(mosquitto*, void* subscriber, int) {
  static_cast<TestSubscriber*>(subscriber)->Disconnected();
}

// The library must be initialized before its first client is made, and that step is not
// thread-safe, hence the once_flag.
void InitializeLibraryOnce() {
  static std::once_flag once;
  std::call_once(once, [] { mosquitto_lib_init(); });
}

}  // namespace

// Makes an authority, then a key and a request for the broker, then the broker's certificate
// signed by the authority. Each step reads what an earlier one wrote, so the order matters and the
// first failure ends it. Writing the empty files first yields their paths, and openssl then fills
// them.
bool MakeTestCertificates(TestCertificates* certificates) {
  // Clients connect to the address and not to a host name, so the certificate has to carry it as
  // an IP entry.
  const std::string extensions = WriteScratchFile("broker.ext", "subjectAltName=IP:127.0.0.1\n");
  certificates->Authority = WriteScratchFile("ca.crt", "");
  certificates->BrokerCertificate = WriteScratchFile("broker.crt", "");
  certificates->BrokerKey = WriteScratchFile("broker.key", "");
  const std::string authorityKey = WriteScratchFile("ca.key", "");
  const std::string request = WriteScratchFile("broker.csr", "");
  // Elliptic-curve keys: made in milliseconds, where RSA keys take long.
  const std::vector<std::vector<std::string>> steps = {
      {OPENSSL_PATH, "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
       "-nodes", "-keyout", authorityKey, "-out", certificates->Authority, "-days", "2", "-subj",
       "/CN=asciidrv test authority"},
      {OPENSSL_PATH, "req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
       "-nodes", "-keyout", certificates->BrokerKey, "-out", request, "-subj", "/CN=127.0.0.1"},
      {OPENSSL_PATH, "x509", "-req", "-in", request, "-CA", certificates->Authority, "-CAkey",
       authorityKey, "-set_serial", "1", "-days", "2", "-extfile", extensions, "-out",
       certificates->BrokerCertificate}};
  for (const std::vector<std::string>& step : steps) {
    ProgramRun run = RunProgram(step);
    if (run.ExitStatus != 0) {
      ADD_FAILURE() << "openssl " << step[1] << ": " << run.Err;
      return false;
    }
  }
  // mosquitto, started as root, reads its files as the user it changes to.
  chmod(certificates->BrokerKey.c_str(), 0644);
  return true;
}

TestBroker::TestBroker(std::string name, int port) : name_(std::move(name)), port_(port) {}

TestBroker::~TestBroker() {
  if (program_) Stop();
}

bool TestBroker::Start(const std::string& extraConfig) {
  // The log goes to standard error, which the shell joins to the standard output this
  // test reads: mosquitto holds back what it writes to a pipe on standard output.
  configPath_ = WriteScratchFile(name_ + ".conf", Configuration(extraConfig));
  // The shell sees the broker's path as $0 and the configuration as $1, which needs no quoting of
  // either. Because of exec the broker replaces the shell and keeps its process id, so Stop and
  // the SIGHUP of Reload reach mosquitto itself.
  program_ = std::make_unique<RunningProgram>(std::vector<std::string>{
      "/bin/sh", "-c", "exec \"$0\" -c \"$1\" 2>&1", MOSQUITTO_BROKER_PATH, configPath_});
  return WaitForLog(" running");
}

void TestBroker::Stop() {
  // Makes a second Stop harmless, and Start can be called again afterwards.
  if (!program_) return;
  program_->Stop();
  program_.reset();
}

// Needs a started broker. The new configuration replaces the old file under the same path, because
// on SIGHUP mosquitto reads again the file it was started with; the check guards that the path has
// not changed.
bool TestBroker::Reload(const std::string& extraConfig) {
  std::string config = WriteScratchFile(name_ + ".conf", Configuration(extraConfig));
  EXPECT_EQ(config, configPath_);
  program_->Signal(SIGHUP);
  return WaitForLog("Reloading config.");
}

// `extraConfig` comes last, so listener options in it, such as certificate files, apply to the
// listener declared above.
std::string TestBroker::Configuration(const std::string& extraConfig) const {
  return "listener " + std::to_string(port_) + " 127.0.0.1\n" +
         "allow_anonymous true\n"
         "persistence false\n"
         "connection_messages false\n"
         "log_dest stderr\n" +
         extraConfig;
}

// Lines read here are used up, so a later call sees only what the broker logs after the match. The
// 20 is given anew for each line and does not limit the whole wait.
bool TestBroker::WaitForLog(const std::string& text) {
  std::string line;
  while (program_->ReadLine(&line, 20)) {
    if (line.find(text) != std::string::npos) return true;
  }
  ADD_FAILURE() << "the broker on port " << port_ << " never logged \"" << text << "\"";
  return false;
}

TestSubscriber::TestSubscriber(const std::string& clientId, int port, const std::string& filter,
                               const SubscriberLogin& login)
    : filter_(filter) {
  InitializeLibraryOnce();
  // The client keeps `this` for its callbacks, so the object must stay at its address until the
  // client is destroyed. The `true` asks for a clean session: nothing is carried over from an
  // earlier client with the same id.
  client_ = mosquitto_new(clientId.c_str(), true, this);
  if (client_ == nullptr) {
    ADD_FAILURE() << "cannot make a libmosquitto client";
    return;
  }
  // Set before the network thread starts, so that no confirmation or early message is missed.
  mosquitto_message_callback_set(client_, OnMessage);
  mosquitto_subscribe_callback_set(client_, OnSubscribe);
  mosquitto_disconnect_callback_set(client_, OnDisconnect);
  if (!login.User.empty()) {
    mosquitto_username_pw_set(client_, login.User.c_str(), login.Password.c_str());
  }
  // The first error is kept and skips the steps after it, so the message below names the step's
  // real cause. Without an authority, TLS is not set up and the connection is plain.
  int code = MOSQ_ERR_SUCCESS;
  if (!login.Authority.empty()) {
    code = mosquitto_tls_set(client_, login.Authority.c_str(), nullptr, nullptr, nullptr, nullptr);
  }
  if (code == MOSQ_ERR_SUCCESS) code = mosquitto_connect(client_, "127.0.0.1", port, 30);
  if (code == MOSQ_ERR_SUCCESS) code = mosquitto_subscribe(client_, nullptr, filter.c_str(), 1);
  if (code == MOSQ_ERR_SUCCESS) code = mosquitto_loop_start(client_);
  if (code != MOSQ_ERR_SUCCESS) {
    ADD_FAILURE() << "subscriber " << clientId << ": " << mosquitto_strerror(code);
    return;
  }
  // Waiting for the broker's confirmation means that a message published after the constructor
  // returns meets an active subscription.
  std::unique_lock<std::mutex> hold(mutex_);
  subscribed_ = changed_.wait_for(hold, std::chrono::seconds(20), [this] { return confirmed_; });
  if (!subscribed_) ADD_FAILURE() << "subscriber " << clientId << ": no SUBACK";
}

TestSubscriber::~TestSubscriber() {
  // The network thread has to be finished before the client it works on is destroyed.
  Close();
  if (client_ != nullptr) mosquitto_destroy(client_);
}

void TestSubscriber::Close() {
  if (client_ == nullptr || closed_) return;
  closed_ = true;
  // The order matters: without force, mosquitto_loop_stop waits for the network thread, which ends
  // only after a disconnect. No lock is held here, since that thread may need mutex_ for its last
  // callbacks.
  mosquitto_disconnect(client_);
  mosquitto_loop_stop(client_, false);
}

bool TestSubscriber::WaitFor(const std::function<bool(const Messages&)>& enough, int limitSeconds) {
  std::unique_lock<std::mutex> hold(mutex_);
  // `enough` is tried at once, so messages that came earlier count. It runs with mutex_ held and
  // must not call Received or another method that locks it. At the time limit its last answer is
  // returned.
  return changed_.wait_for(hold, std::chrono::seconds(limitSeconds),
                           [&] { return enough(received_); });
}

TestSubscriber::Messages TestSubscriber::Received() {
  std::lock_guard<std::mutex> hold(mutex_);
  return received_;
}

void TestSubscriber::Publish(const std::string& topic, const std::string& payload) {
  // Sent with QoS 1 and not retained. Success means that the library accepted the message, not
  // that the broker has it yet.
  int code = mosquitto_publish(client_, nullptr, topic.c_str(), static_cast<int>(payload.size()),
                               payload.data(), 1, false);
  EXPECT_EQ(code, MOSQ_ERR_SUCCESS) << mosquitto_strerror(code);
}

void TestSubscriber::Arrived(ReceivedMessage message) {
  std::lock_guard<std::mutex> hold(mutex_);
  received_.push_back(std::move(message));
  changed_.notify_all();
}

// True at once if the connection has ended before; the test's own Close counts as well, since it
// also leads to OnDisconnect.
bool TestSubscriber::WaitUntilDisconnected(int limitSeconds) {
  std::unique_lock<std::mutex> hold(mutex_);
  return changed_.wait_for(hold, std::chrono::seconds(limitSeconds),
                           [this] { return disconnected_; });
}

void TestSubscriber::Disconnected() {
  std::lock_guard<std::mutex> hold(mutex_);
  disconnected_ = true;
  changed_.notify_all();
}

void TestSubscriber::Confirmed() {
  std::lock_guard<std::mutex> hold(mutex_);
  // Set under the mutex, so the constructor cannot miss the change between testing its condition
  // and going to sleep.
  confirmed_ = true;
  changed_.notify_all();
}
