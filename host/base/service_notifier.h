// Telling the service manager (systemd) how the service is: its notification socket.
//
// systemd passes a unit of Type=notify the socket's address in NOTIFY_SOCKET: a path, or
// an abstract socket's name after '@'. A notification is one datagram of NEWLINE-
// separated assignments: READY=1 (started), STATUS=text (shown by systemctl status),
// WATCHDOG=1 (alive; expected at least every WATCHDOG_USEC microseconds when that is set,
// for this process when WATCHDOG_PID, if set, is its pid), STOPPING=1. A datagram that
// cannot be sent is dropped, as sd_notify drops it: the service goes on either way.
// Windows has no service manager of this kind: there is never a notifier.
#pragma once

#include <memory>
#include <string>

class ServiceNotifier {
 public:
  // Null when NOTIFY_SOCKET is unset, empty or not an address this system can reach.
  static std::unique_ptr<ServiceNotifier> FromEnvironment();
  ~ServiceNotifier();
  ServiceNotifier(const ServiceNotifier&) = delete;
  ServiceNotifier& operator=(const ServiceNotifier&) = delete;

  // Thread-safe.
  void Send(const std::string& assignments) const noexcept;
  // WATCHDOG_USEC in milliseconds (at least 1), 0 when there is no watchdog for us.
  int WatchdogMilliseconds() const { return watchdogMilliseconds_; }

 private:
  ServiceNotifier() = default;
  int socket_ = -1;
  std::string address_;  // a sockaddr_un's bytes, as many as its name needs
  int watchdogMilliseconds_ = 0;
};
