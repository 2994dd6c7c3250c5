#include "host/outputs/mqtt/mqtt_publisher.h"

#include <fcntl.h>
#include <mosquitto.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <random>

#include "host/base/background_thread.h"
#include "host/base/close_on_exec.h"
#include "host/base/host_failure.h"
#include "host/base/run_control.h"
#include "host/outputs/mqtt/mqtt_outbox.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr int KeepAliveSeconds = 15;
constexpr milliseconds FirstRetry{100};
constexpr milliseconds LongestRetry{5000};
// The loop wakes at least this often, for libmosquitto's keep-alive pings.
constexpr milliseconds LongestPoll{1000};
// Finish waits this much beyond its deadline for the thread to notice it.
constexpr milliseconds EndingGrace{500};
// How often Finish looks whether a stop was requested while it waits.
constexpr milliseconds StopLookEvery{50};

// libmosquitto's text for a failure code; the system's for MOSQ_ERR_ERRNO, which leaves
// the reason in errno.
std::string ErrorText(int code) {
  if (code == MOSQ_ERR_ERRNO) return std::strerror(errno);
  return mosquitto_strerror(code);
}

// libmosquitto's global state, made once for the process and kept to its end.
void InitializeLibraryOnce() {
  static std::once_flag once;
  std::call_once(once, [] { mosquitto_lib_init(); });
}

// Short enough for brokers that hold client ids to MQTT 3.1.1's 23 characters, distinct
// for every pollhost running.
std::string MakeClientId() {
  std::random_device random;
  char suffix[8];
  std::snprintf(suffix, sizeof suffix, "%04x", static_cast<unsigned>(random() & 0xFFFF));
  return "pollhost-" + std::to_string(getpid()) + "-" + suffix;
}

// Messages that libmosquitto refuses to send at all: sending them again cannot help.
bool IsUnsendable(int code) {
  return code == MOSQ_ERR_INVAL || code == MOSQ_ERR_MALFORMED_UTF8 ||
         code == MOSQ_ERR_PAYLOAD_SIZE || code == MOSQ_ERR_OVERSIZE_PACKET;
}

// A pipe that Publish and Finish write a byte into, so that the thread's poll() returns.
class WakePipe {
 public:
  WakePipe() {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) {
      throw HostFailure::HostFault(std::string("mqtt: cannot make a pipe: ") +
                                   std::strerror(errno));
    }
    read_ = ends[0];
    write_ = ends[1];
  }
  ~WakePipe() {
    close(read_);
    close(write_);
  }
  WakePipe(const WakePipe&) = delete;
  WakePipe& operator=(const WakePipe&) = delete;
  int ReadEnd() const { return read_; }
  // A full pipe already wakes the thread, so a write that finds it full is not missed.
  void Wake() const {
    char byte = 1;
    ssize_t ignored = write(write_, &byte, 1);
    (void)ignored;
  }
  void Drain() const {
    char buffer[64];
    while (read(read_, buffer, sizeof buffer) > 0) {
    }
  }

 private:
  int read_ = -1;
  int write_ = -1;
};

}  // namespace

// What the publisher and its thread share.
struct MqttPublisherState {
  MqttPublisherState(const MqttSettings& settings, std::optional<std::string> password,
                     MqttPublisher::Report report)
      : Target(settings.Target),
        CaFile(settings.CaFile),
        Password(std::move(password)),
        ClientId(MakeClientId()),
        ReportLine(std::move(report)),
        Outbox(static_cast<std::size_t>(settings.QueueLimit)) {}

  const MqttTarget Target;
  const std::string CaFile;
  const std::optional<std::string> Password;
  const std::string ClientId;
  const MqttPublisher::Report ReportLine;
  const WakePipe Wake;

  std::mutex Mutex;
  MqttOutbox Outbox;               // guarded by Mutex
  bool Stopping = false;           // guarded by Mutex: Finish was called
  Clock::time_point Deadline;      // guarded by Mutex; set with Stopping
  bool Ended = false;              // guarded by Mutex: the thread is done
  bool Abandoned = false;          // guarded by Mutex: Finish gave up waiting for it
  bool QueueFullReported = false;  // guarded by Mutex; until the next accepted connection
  std::condition_variable EndedChanged;

  // Reports a line unless Finish has stopped listening (its tally is the last word).
  void Say(const std::string& line) {
    {
      std::lock_guard<std::mutex> hold(Mutex);
      if (Abandoned) return;
    }
    ReportLine("pollhost: mqtt: " + line);
  }

  // Finish was called and either nothing is left to send or the time to send it is over.
  bool TimeToEnd() {
    std::lock_guard<std::mutex> hold(Mutex);
    return Stopping && (Outbox.Empty() || Clock::now() >= Deadline);
  }
};

namespace {

// How one connection ended.
struct SessionEnd {
  bool Accepted = false;  // the broker accepted it (CONNACK 0) at some point
  bool Done = false;      // Finish asked for the end, and the end came
  std::string Reason;     // why it ended otherwise
};

// One libmosquitto client for one connection; its callbacks record what the broker says.
struct Session {
  explicit Session(MqttPublisherState& owner) : Owner(owner) {}
  ~Session() {
    if (Client != nullptr) mosquitto_destroy(Client);
  }
  MqttPublisherState& Owner;
  mosquitto* Client = nullptr;
  bool Accepted = false;
  int Refusal = 0;  // the CONNACK code of a refused connection
};

extern "C" void OnConnect(mosquitto*, void* session, int code) {
  auto* self = static_cast<Session*>(session);
  self->Accepted = code == 0;
  self->Refusal = code;
}

extern "C" void OnPublish(mosquitto*, void* session, int messageId) {
  auto* self = static_cast<Session*>(session);
  std::lock_guard<std::mutex> hold(self->Owner.Mutex);
  self->Owner.Outbox.Acknowledge(messageId);
}

// Hands waiting messages to the connection while fewer than MaxInFlight are
// unacknowledged. A libmosquitto failure code when the connection failed.
int SendWaiting(MqttPublisherState& shared, mosquitto* client) {
  while (true) {
    MqttMessage message;
    std::uint64_t ticket = 0;
    {
      std::lock_guard<std::mutex> hold(shared.Mutex);
      if (shared.Outbox.InFlight() >= MqttPublisher::MaxInFlight) return MOSQ_ERR_SUCCESS;
      if (!shared.Outbox.StartSending(&message, &ticket)) return MOSQ_ERR_SUCCESS;
    }
    int messageId = 0;
    int code = mosquitto_publish(client, &messageId, message.Topic.c_str(),
                                 static_cast<int>(message.Payload.size()), message.Payload.data(),
                                 1, message.Retain);
    std::lock_guard<std::mutex> hold(shared.Mutex);
    if (code == MOSQ_ERR_SUCCESS) {
      shared.Outbox.Sent(ticket, messageId);
    } else if (IsUnsendable(code)) {
      shared.Outbox.Discard(ticket);
    } else {
      return code;
    }
  }
}

// CONNACK codes that refuse the login itself: MQTT 3.1.1's bad user name or password
// and not authorised, and MQTT 5's reason codes for the same.
bool RefusesTheLogin(int refusal) {
  return refusal == 4 || refusal == 5 || refusal == 0x86 || refusal == 0x87;
}

SessionEnd Lost(const Session& session, int code) {
  SessionEnd end;
  end.Accepted = session.Accepted;
  end.Reason = session.Refusal != 0 ? mosquitto_connack_string(session.Refusal) : ErrorText(code);
  if (RefusesTheLogin(session.Refusal)) {
    end.Reason +=
        "; logged in " + MqttLoginText(session.Owner.Target, session.Owner.Password.has_value());
  }
  return end;
}

// Connects, sends until the connection ends or Finish's end comes.
SessionEnd RunSession(MqttPublisherState& shared, bool connectedBefore) {
  Session session(shared);
  session.Client = mosquitto_new(shared.ClientId.c_str(), true, &session);
  MarkDescriptorsCloseOnExec();  // the client's socket pair
  if (session.Client == nullptr) return SessionEnd{false, false, ErrorText(MOSQ_ERR_NOMEM)};
  mosquitto_connect_callback_set(session.Client, OnConnect);
  mosquitto_publish_callback_set(session.Client, OnPublish);
  if (!shared.Target.User.empty()) {
    mosquitto_username_pw_set(session.Client, shared.Target.User.c_str(),
                              shared.Password ? shared.Password->c_str() : nullptr);
  }
  if (shared.Target.Tls) {
    // Without authorities of its own, the system's; the certificate must name the host.
    int tls = shared.CaFile.empty()
                  ? mosquitto_int_option(session.Client, MOSQ_OPT_TLS_USE_OS_CERTS, 1)
                  : mosquitto_tls_set(session.Client, shared.CaFile.c_str(), nullptr, nullptr,
                                      nullptr, nullptr);
    if (tls != MOSQ_ERR_SUCCESS) return SessionEnd{false, false, ErrorText(tls)};
  }
  int code = mosquitto_connect(session.Client, shared.Target.Host.c_str(), shared.Target.Port,
                               KeepAliveSeconds);
  MarkDescriptorsCloseOnExec();  // the connection's socket
  if (code != MOSQ_ERR_SUCCESS) return SessionEnd{false, false, ErrorText(code)};
  // Every write then takes what the socket takes and leaves the rest to loop_write: the
  // thread never blocks on a broker that stopped reading.
  int socket = mosquitto_socket(session.Client);
  fcntl(socket, F_SETFL, fcntl(socket, F_GETFL) | O_NONBLOCK);

  bool announced = false;
  while (true) {
    if (session.Accepted) {
      if (!announced) {
        announced = true;
        std::size_t held;
        {
          std::lock_guard<std::mutex> hold(shared.Mutex);
          shared.QueueFullReported = false;
          held = shared.Outbox.Waiting();
        }
        const std::string broker = MqttBrokerText(shared.Target);
        shared.Say(connectedBefore ? "connected to " + broker + " again, " + std::to_string(held) +
                                         " queued messages to send"
                                   : "connected to " + broker);
      }
      code = SendWaiting(shared, session.Client);
      if (code != MOSQ_ERR_SUCCESS) return Lost(session, code);
    }
    milliseconds timeout = LongestPoll;
    bool ending = false;
    {
      // libmosquitto is never called with Mutex held: its callbacks take it.
      std::lock_guard<std::mutex> hold(shared.Mutex);
      if (shared.Stopping) {
        Clock::time_point now = Clock::now();
        ending = shared.Outbox.Empty() || now >= shared.Deadline;
        timeout = std::min(timeout, std::chrono::ceil<milliseconds>(shared.Deadline - now));
      }
    }
    if (ending) {
      if (session.Accepted) mosquitto_disconnect(session.Client);
      return SessionEnd{session.Accepted, true, ""};
    }
    pollfd ready[2] = {
        {socket, static_cast<short>(POLLIN | (mosquitto_want_write(session.Client) ? POLLOUT : 0)),
         0},
        {shared.Wake.ReadEnd(), POLLIN, 0}};
    if (poll(ready, 2, static_cast<int>(timeout.count())) < 0 && errno != EINTR) {
      return Lost(session, MOSQ_ERR_ERRNO);
    }
    if (ready[1].revents != 0) shared.Wake.Drain();
    if (ready[0].revents != 0) {
      code = mosquitto_loop_read(session.Client, 1);
      if (code != MOSQ_ERR_SUCCESS) return Lost(session, code);
    }
    if (mosquitto_want_write(session.Client)) {
      code = mosquitto_loop_write(session.Client, 1);
      if (code != MOSQ_ERR_SUCCESS) return Lost(session, code);
    }
    code = mosquitto_loop_misc(session.Client);
    if (code != MOSQ_ERR_SUCCESS) return Lost(session, code);
  }
}

// The pause before the next attempt; cut short by Finish's deadline, or when Finish
// finds nothing left to send.
void WaitToRetry(MqttPublisherState& shared, milliseconds pause) {
  Clock::time_point until = Clock::now() + pause;
  while (true) {
    {
      std::lock_guard<std::mutex> hold(shared.Mutex);
      if (shared.Stopping) {
        if (shared.Outbox.Empty()) return;
        until = std::min(until, shared.Deadline);
      }
    }
    Clock::time_point now = Clock::now();
    if (now >= until) return;
    pollfd wake{shared.Wake.ReadEnd(), POLLIN, 0};
    poll(&wake, 1, static_cast<int>(std::chrono::ceil<milliseconds>(until - now).count()));
    shared.Wake.Drain();
  }
}

void RunConnections(std::shared_ptr<MqttPublisherState> shared) {
  const std::string broker = MqttBrokerText(shared->Target);
  milliseconds pause = FirstRetry;
  bool connectedBefore = false;
  bool failureReported = false;
  while (!shared->TimeToEnd()) {
    SessionEnd end = RunSession(*shared, connectedBefore);
    {
      std::lock_guard<std::mutex> hold(shared->Mutex);
      shared->Outbox.ReturnInFlight();
    }
    if (end.Done) break;
    if (end.Accepted) {
      connectedBefore = true;
      failureReported = false;
      pause = FirstRetry;
      shared->Say("lost the connection to " + broker + " (" + end.Reason +
                  "); values are queued until it is back");
    } else if (!failureReported) {
      failureReported = true;
      shared->Say("cannot connect to " + broker + " (" + end.Reason +
                  "); trying again, values are queued");
    }
    WaitToRetry(*shared, pause);
    pause = std::min(pause * 2, LongestRetry);
  }
  std::lock_guard<std::mutex> hold(shared->Mutex);
  shared->Ended = true;
  shared->EndedChanged.notify_all();
}

}  // namespace

MqttPublisher::MqttPublisher(const MqttSettings& settings, std::optional<std::string> password,
                             Report report)
    : control_(settings.Control) {
  InitializeLibraryOnce();
  shared_ = std::make_shared<MqttPublisherState>(settings, std::move(password), std::move(report));
  std::shared_ptr<MqttPublisherState> shared = shared_;
  thread_ = StartBackgroundThread([shared] { RunConnections(shared); }, "mqtt");
}

MqttPublisher::~MqttPublisher() {
  if (!tally_) Finish(milliseconds(0));
}

void MqttPublisher::Publish(MqttMessage message) {
  bool firstDrop = false;
  std::size_t capacity = 0;
  bool wake;
  {
    std::lock_guard<std::mutex> hold(shared_->Mutex);
    // A thread that has messages waiting takes this one with them (it sends until none
    // waits, or waits for acknowledgements first): only the first needs waking it, so a
    // message costs no system call of the port's thread.
    wake = shared_->Outbox.Waiting() == 0;
    if (!shared_->Outbox.Add(std::move(message)) && !shared_->QueueFullReported) {
      shared_->QueueFullReported = true;
      firstDrop = true;
      capacity = shared_->Outbox.Capacity();
    }
  }
  if (wake) shared_->Wake.Wake();
  if (firstDrop) {
    shared_->Say("the queue of " + std::to_string(capacity) +
                 " messages is full; the oldest are dropped until the broker takes them");
  }
}

SinkQueue MqttPublisher::Queue() const {
  std::lock_guard<std::mutex> hold(shared_->Mutex);
  return {"mqtt", static_cast<long long>(shared_->Outbox.Waiting() + shared_->Outbox.InFlight()),
          static_cast<long long>(shared_->Outbox.Dropped())};
}

MqttTally MqttPublisher::Finish(milliseconds wait) {
  if (tally_) return *tally_;
  bool watchStop = control_ != nullptr && !control_->StopRequested();
  std::size_t held = 0;
  {
    std::lock_guard<std::mutex> hold(shared_->Mutex);
    held = shared_->Outbox.Waiting() + shared_->Outbox.InFlight();
  }
  if (held > 0 && wait.count() > 0) {
    const long long ms = wait.count();
    shared_->Say(
        "waiting up to " +
        (ms < 1000 ? std::to_string(ms) + " ms" : std::to_string((ms + 999) / 1000) + " s") +
        " for the broker to take " + std::to_string(held) + (held == 1 ? " message" : " messages") +
        (watchStop ? " (Ctrl-C stops waiting)" : ""));
  }
  bool ended;
  {
    std::unique_lock<std::mutex> hold(shared_->Mutex);
    shared_->Stopping = true;
    shared_->Deadline = Clock::now() + wait;
    shared_->Wake.Wake();
    const auto isEnded = [this] { return shared_->Ended; };
    while (true) {
      // The stop request has no wake-up of its own here: it is looked at this often.
      Clock::time_point until = shared_->Deadline + EndingGrace;
      if (watchStop) until = std::min(until, Clock::now() + StopLookEvery);
      ended = shared_->EndedChanged.wait_until(hold, until, isEnded);
      if (ended || Clock::now() >= shared_->Deadline + EndingGrace) break;
      if (watchStop && control_->StopRequested()) {
        watchStop = false;
        shared_->Deadline = Clock::now();
        shared_->Wake.Wake();
      }
    }
    if (!ended) shared_->Abandoned = true;
    MqttTally tally;
    tally.Published = shared_->Outbox.Acknowledged();
    tally.Dropped = shared_->Outbox.Dropped();
    tally.Unsent = shared_->Outbox.Waiting() + shared_->Outbox.InFlight();
    tally_ = tally;
  }
  if (ended) {
    thread_.join();
  } else {
    thread_.detach();
  }
  return *tally_;
}
