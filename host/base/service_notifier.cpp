/*
 * Turns the service manager's environment variables into an object that sends it datagrams. The
 * factory settles the socket, destination address and watchdog interval once; a usable address and
 * a socket are needed to get an object at all. Sends then only read those members, so they share
 * no changing state, and the destructor closes the socket.
 */
#include "host/base/service_notifier.h"

#include <cstdlib>
#include <cstring>

#if !defined(_WIN32)
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#endif

#if defined(_WIN32)

std::unique_ptr<ServiceNotifier> ServiceNotifier::FromEnvironment() { return nullptr; }
ServiceNotifier::~ServiceNotifier() = default;
void ServiceNotifier::Send(const std::string&) const noexcept {}

#else

namespace {

// WATCHDOG_USEC for this process, in milliseconds; 0 for none.
int WatchdogMillisecondsOf(const char* microseconds, const char* pid) {
  if (microseconds == nullptr) return 0;
  // Text without a leading number parses as 0, which is no process's own pid, so it also means no
  // watchdog.
  if (pid != nullptr && std::strtoll(pid, nullptr, 10) != static_cast<long long>(getpid()))
    return 0;
  char* end = nullptr;
  const long long given = std::strtoll(microseconds, &end, 10);
  if (end == microseconds || *end != '\0' || given <= 0) return 0;
  const long long milliseconds = given / 1000;
  // 500 microseconds divide to 0, which would read as no watchdog, so they become 1; the upper
  // bound keeps the result within int.
  return milliseconds < 1            ? 1
         : milliseconds > 1000000000 ? 1000000000
                                     : static_cast<int>(milliseconds);
}

}  // namespace

std::unique_ptr<ServiceNotifier> ServiceNotifier::FromEnvironment() {
  const char* name = std::getenv("NOTIFY_SOCKET");
  if (name == nullptr || name[0] == '\0') return nullptr;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::size_t length = std::strlen(name);
  if ((name[0] != '/' && name[0] != '@') || length >= sizeof address.sun_path) return nullptr;
  std::memcpy(address.sun_path, name, length);
  if (name[0] == '@') address.sun_path[0] = '\0';  // an abstract socket: no path, no NUL after
  // The length is part of an abstract name, so a counted NUL would name another socket: "/a"
  // counts 3 bytes, "@a" 2.
  const std::size_t size = offsetof(sockaddr_un, sun_path) + length + (name[0] == '@' ? 0 : 1);
  const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return nullptr;
  std::unique_ptr<ServiceNotifier> notifier(new ServiceNotifier);
  notifier->socket_ = fd;
  notifier->address_.assign(reinterpret_cast<const char*>(&address), size);
  notifier->watchdogMilliseconds_ =
      WatchdogMillisecondsOf(std::getenv("WATCHDOG_USEC"), std::getenv("WATCHDOG_PID"));
  return notifier;
}

ServiceNotifier::~ServiceNotifier() {
  if (socket_ >= 0) close(socket_);
}

void ServiceNotifier::Send(const std::string& assignments) const noexcept {
  ssize_t sent;
  // Only an interrupted call is repeated; any other error ends the loop and drops the datagram.
  do {
    sent = sendto(socket_, assignments.data(), assignments.size(), MSG_NOSIGNAL,
                  reinterpret_cast<const sockaddr*>(address_.data()),
                  static_cast<socklen_t>(address_.size()));
  } while (sent < 0 && errno == EINTR);
}

#endif
