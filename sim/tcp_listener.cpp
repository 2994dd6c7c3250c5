#include "sim/tcp_listener.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/decimal_integer.h"

namespace sim {
namespace {

std::string SystemReason() { return std::strerror(errno); }

// HOST and PORT of "[HOST:]PORT", "[::1]:PORT" for IPv6.
bool SplitAddress(const std::string& address, std::string* host, int* port, std::string* error) {
  std::string portText = address;
  *host = "127.0.0.1";
  const std::size_t colon = address.rfind(':');
  if (colon != std::string::npos) {
    *host = address.substr(0, colon);
    portText = address.substr(colon + 1);
    if (host->size() >= 2 && host->front() == '[' && host->back() == ']') {
      *host = host->substr(1, host->size() - 2);
    }
  }
  long long parsed = 0;
  if (ParseDecimalInteger(portText, 0, 65535, &parsed) != DecimalParse::Parsed) {
    *error = "--tcp " + address + ": expected [HOST:]PORT with PORT 0 to 65535";
    return false;
  }
  *port = static_cast<int>(parsed);
  return true;
}

}  // namespace

bool ListenTcp(const std::string& address, TcpListener* listener, std::string* error) {
  std::string host;
  int port = 0;
  if (!SplitAddress(address, &host, &port, error)) return false;
  sockaddr_storage bound{};
  socklen_t length = 0;
  auto* v4 = reinterpret_cast<sockaddr_in*>(&bound);
  auto* v6 = reinterpret_cast<sockaddr_in6*>(&bound);
  if (inet_pton(AF_INET, host.c_str(), &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    v4->sin_port = htons(static_cast<uint16_t>(port));
    length = sizeof *v4;
  } else if (inet_pton(AF_INET6, host.c_str(), &v6->sin6_addr) == 1) {
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(static_cast<uint16_t>(port));
    length = sizeof *v6;
  } else {
    *error = "--tcp " + address + ": HOST must be a numeric IPv4 or IPv6 address";
    return false;
  }
  const int fd = socket(bound.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    *error = "cannot open a socket: " + SystemReason();
    return false;
  }
  // A simulator restarted on the port it had must not wait for the old connections'
  // TIME_WAIT to pass.
  const int on = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  if (bind(fd, reinterpret_cast<sockaddr*>(&bound), length) != 0 || listen(fd, 4) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length) != 0) {
    *error = "cannot listen on " + address + ": " + SystemReason();
    close(fd);
    return false;
  }
  const int actual = ntohs(bound.ss_family == AF_INET ? v4->sin_port : v6->sin6_port);
  listener->Fd = fd;
  listener->Name = "tcp://" + (bound.ss_family == AF_INET6 ? "[" + host + "]" : host) + ":" +
                   std::to_string(actual);
  return true;
}

void CloseListener(TcpListener* listener) {
  if (listener->Fd >= 0) close(listener->Fd);
  listener->Fd = -1;
}

bool ServeTcp(const TcpListener& listener, const ServeFds& given, InstrumentBank* bank,
              std::string* error) {
  ServeFds fds = given;
  for (;;) {
    pollfd watched[3] = {{fds.Stop, POLLIN, 0}, {fds.Input, POLLIN, 0}, {listener.Fd, POLLIN, 0}};
    if (poll(watched, 3, -1) < 0) {
      if (errno == EINTR) continue;
      *error = listener.Name + ": cannot wait for a connection: " + SystemReason();
      return false;
    }
    if (watched[0].revents != 0) return true;
    if (watched[1].revents != 0) {
      char discarded[256];
      const ssize_t got = read(fds.Input, discarded, sizeof discarded);
      if (got == 0) return true;  // the input was closed
      if (got < 0 && errno == EIO) fds.Input = -1;
    }
    if (watched[2].revents == 0) continue;
    const int connection = accept4(listener.Fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (connection < 0) {
      if (errno == EAGAIN || errno == EINTR || errno == ECONNABORTED) continue;
      *error = listener.Name + ": cannot accept a connection: " + SystemReason();
      return false;
    }
    const int on = 1;
    setsockopt(connection, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    ServeFds served = fds;
    served.Line = connection;
    std::string ended;  // why the connection ended: the host's business, not a failure
    const bool stopped = ServeLine(served, listener.Name, bank, &ended);
    close(connection);
    if (stopped) return true;
  }
}

}  // namespace sim
