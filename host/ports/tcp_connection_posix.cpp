/*
 * Runs a non-blocking TCP socket with poll, recv and send, and turns socket errors into the host's
 * exceptions. Connect resolves the host and tries its addresses in turn against one deadline; the
 * first that answers gives its descriptor to a TcpConnection, which closes it when destroyed. From
 * then on WaitFor does the waiting, while Receive and Send return at once. A failure to connect is
 * a HostFailure, a later one a LineLost.
 */
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "common/deadline.h"
#include "host/base/host_failure.h"
#include "host/ports/line_lost.h"
#include "host/ports/tcp_connection.h"

namespace {

// A silent far end is given up after 5 + 3 * 2 = 11 s.
constexpr int KeepAliveIdleSeconds = 5;
constexpr int KeepAliveIntervalSeconds = 2;
constexpr int KeepAliveProbes = 3;
constexpr unsigned UnacknowledgedMilliseconds = 10000;

void SetUp(int fd) {
  const int on = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
#if defined(TCP_KEEPIDLE)
  // Where the platform lacks these names, keepalive stays on with the system's own times.
  setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &KeepAliveIdleSeconds, sizeof KeepAliveIdleSeconds);
  setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &KeepAliveIntervalSeconds,
             sizeof KeepAliveIntervalSeconds);
  setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &KeepAliveProbes, sizeof KeepAliveProbes);
#endif
#if defined(TCP_USER_TIMEOUT)
  setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &UnacknowledgedMilliseconds,
             sizeof UnacknowledgedMilliseconds);
#endif
}

enum class Connected { Yes, No, Stopped };

// Connects `fd` to `address` within the deadline: the socket's error in `error` when not.
Connected ConnectOne(int fd, const addrinfo& address, DeadlineClock::time_point deadline,
                     int stopDescriptor, int* error) {
  if (connect(fd, address.ai_addr, address.ai_addrlen) == 0) return Connected::Yes;
  if (errno != EINPROGRESS) {
    *error = errno;
    return Connected::No;
  }
  while (true) {
    // Without a stop descriptor only the first entry is polled; the second keeps its revents of 0
    // and so reads as no stop.
    pollfd ready[2] = {{fd, POLLOUT, 0}, {stopDescriptor, POLLIN, 0}};
    // Worked out anew on each turn, so that interrupted polls do not lengthen the wait.
    const int left = MillisecondsLeft(deadline);
    const int found = poll(ready, stopDescriptor >= 0 ? 2 : 1, left);
    if (found < 0 && errno == EINTR) continue;
    if (found > 0 && ready[1].revents != 0) return Connected::Stopped;
    if (found > 0 && ready[0].revents != 0) {
      // poll reports a refused connection as ready too; only SO_ERROR tells success (0) from
      // failure.
      socklen_t length = sizeof *error;
      getsockopt(fd, SOL_SOCKET, SO_ERROR, error, &length);
      return *error == 0 ? Connected::Yes : Connected::No;
    }
    if (found < 0) {
      *error = errno;
      return Connected::No;
    }
    // Gives up only after a poll with no time left, so the socket gets a last look at the
    // deadline.
    if (left == 0) {
      *error = ETIMEDOUT;
      return Connected::No;
    }
  }
}

}  // namespace

std::unique_ptr<TcpConnection> TcpConnection::Connect(const std::string& host, int port,
                                                      int timeoutMilliseconds, int stopDescriptor,
                                                      const std::string& name) {
  // Set before the host is resolved: time spent resolving comes off what is left for connecting.
  const DeadlineClock::time_point deadline =
      DeadlineAfter(std::chrono::milliseconds(timeoutMilliseconds));
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  // The port is passed as digits, so no service name is looked up; AI_ADDRCONFIG leaves out
  // address families this machine has no address for.
  hints.ai_flags = AI_NUMERICSERV | AI_ADDRCONFIG;
  addrinfo* addresses = nullptr;
  const std::string service = std::to_string(port);
  const int resolved = getaddrinfo(host.c_str(), service.c_str(), &hints, &addresses);
  if (resolved != 0) {
    // For EAI_SYSTEM the reason is in errno; the other codes have their own texts.
    throw HostFailure::HostFault(
        name + ": cannot connect: " +
        (resolved == EAI_SYSTEM ? std::strerror(errno) : gai_strerror(resolved)));
  }
  // Overwritten by each address that fails, so the message gives the reason of the last one tried.
  int error = ETIMEDOUT;
  for (const addrinfo* address = addresses; address != nullptr; address = address->ai_next) {
    const int fd = socket(address->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
      error = errno;
      continue;
    }
    SetUp(fd);
    const Connected connected = ConnectOne(fd, *address, deadline, stopDescriptor, &error);
    if (connected == Connected::Yes) {
      freeaddrinfo(addresses);
      // The constructor is private, so make_unique cannot be used here.
      return std::unique_ptr<TcpConnection>(new TcpConnection(fd, stopDescriptor, name));
    }
    close(fd);
    if (connected == Connected::Stopped) {
      freeaddrinfo(addresses);
      throw HostFailure::HostFault(name + ": cannot connect: interrupted by the stop");
    }
    if (MillisecondsLeft(deadline) == 0) break;
  }
  freeaddrinfo(addresses);
  throw HostFailure::HostFault(name + ": cannot connect: " + std::strerror(error));
}

TcpConnection::~TcpConnection() { close(static_cast<int>(socket_)); }

void TcpConnection::Lost(const std::string& what, int error) const {
  throw LineLost(name_ + ": " + what + ": " + std::strerror(error));
}

bool TcpConnection::WaitFor(bool forWriting, int timeoutMilliseconds) {
  pollfd ready[2] = {
      {static_cast<int>(socket_), static_cast<short>(forWriting ? POLLOUT : POLLIN), 0},
      {stopDescriptor_, POLLIN, 0}};
  const int found = poll(ready, stopDescriptor_ >= 0 ? 2 : 1, timeoutMilliseconds);
  if (found > 0 && ready[1].revents != 0) stopped_ = true;
  // A stop alone gives false with stopped_ set. An interrupted poll also gives false, perhaps
  // early, so callers must check their own deadline, as TcpPort's loops do.
  return found > 0 && ready[0].revents != 0;
}

bool TcpConnection::Receive(std::string* into) {
  char buffer[4096];
  while (true) {
    const ssize_t got = recv(static_cast<int>(socket_), buffer, sizeof buffer, 0);
    if (got > 0) {
      into->append(buffer, static_cast<std::size_t>(got));
      return true;
    }
    // End of stream sets no errno, so this message has no error text.
    if (got == 0) throw LineLost(name_ + ": the connection was closed by the far end");
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return false;
    Lost("cannot read", errno);
  }
}

std::size_t TcpConnection::Send(const char* bytes, std::size_t size) {
  while (true) {
    // Without MSG_NOSIGNAL, sending on a broken connection raises SIGPIPE, which by default ends
    // the process.
    const ssize_t sent = send(static_cast<int>(socket_), bytes, size, MSG_NOSIGNAL);
    if (sent >= 0) return static_cast<std::size_t>(sent);
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
    Lost("cannot write", errno);
  }
}
