// The winsock side of TcpConnection (tcp_connection.h). Waits use select(), which every
// Windows (and wine) reports a failed connect through; there is no stop descriptor on
// Windows, so a wait ends at its time-out.
// winsock2.h first: the other two need its types.
#include <winsock2.h>
// After it.
#include <mstcpip.h>
#include <ws2tcpip.h>

#include <chrono>
#include <mutex>

#include "common/deadline.h"
#include "host/base/host_failure.h"
#include "host/base/windows_error_text.h"
#include "host/ports/line_lost.h"
#include "host/ports/tcp_connection.h"

namespace {

// SIO_KEEPALIVE_VALS takes these two times in milliseconds and has no field for the number of
// probes.
constexpr ULONG KeepAliveIdleMilliseconds = 5000;
constexpr ULONG KeepAliveIntervalMilliseconds = 2000;

// Winsock is started once for the process and left running until it ends.
void StartWinsockOnce() {
  static std::once_flag once;
  // Threads that connect at the same time wait here until the first has finished the start.
  std::call_once(once, [] {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
  });
}

// The class keeps the socket as a long long, so its header needs no winsock types.
SOCKET AsSocket(long long value) { return static_cast<SOCKET>(value); }

// Must run before connect: on a socket still blocking, connect would wait for as long as the
// system likes, whatever the deadline.
void SetUp(SOCKET socket) {
  SetHandleInformation(reinterpret_cast<HANDLE>(socket), HANDLE_FLAG_INHERIT, 0);
  u_long nonBlocking = 1;
  ioctlsocket(socket, FIONBIO, &nonBlocking);
  const BOOL on = TRUE;
  setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
  tcp_keepalive keepAlive{1, KeepAliveIdleMilliseconds, KeepAliveIntervalMilliseconds};
  DWORD returned = 0;
  WSAIoctl(socket, SIO_KEEPALIVE_VALS, &keepAlive, sizeof keepAlive, nullptr, 0, &returned, nullptr,
           nullptr);
}

// select() on one socket: >0 ready (or failed, for a connect), 0 time-out, <0 error.
int Select(SOCKET socket, bool forWriting, int timeoutMilliseconds) {
  fd_set ready, failed;
  FD_ZERO(&ready);
  FD_ZERO(&failed);
  FD_SET(socket, &ready);
  // Winsock reports a failed connect in this third set, not in the writable one; without it a
  // refused connection would look like a time-out.
  FD_SET(socket, &failed);
  // 2500 ms becomes 2 s and 500000 microseconds.
  timeval timeout{timeoutMilliseconds / 1000, (timeoutMilliseconds % 1000) * 1000};
  // Winsock ignores the first argument, which on POSIX is the highest descriptor plus one.
  return select(0, forWriting ? nullptr : &ready, forWriting ? &ready : nullptr, &failed, &timeout);
}

bool Connects(SOCKET socket, const addrinfo& address, DeadlineClock::time_point deadline,
              int* error) {
  if (connect(socket, address.ai_addr, static_cast<int>(address.ai_addrlen)) == 0) return true;
  // WSAEWOULDBLOCK means that the connect is under way, as EINPROGRESS does on POSIX.
  if (WSAGetLastError() != WSAEWOULDBLOCK) {
    *error = WSAGetLastError();
    return false;
  }
  if (Select(socket, true, MillisecondsLeft(deadline)) <= 0) {
    *error = WSAETIMEDOUT;
    return false;
  }
  // Select also returns above 0 for a failed connect, so the socket's own error decides: 0 is
  // connected.
  int socketError = 0;
  int length = sizeof socketError;
  getsockopt(socket, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&socketError), &length);
  *error = socketError;
  return socketError == 0;
}

}  // namespace

std::unique_ptr<TcpConnection> TcpConnection::Connect(const std::string& host, int port,
                                                      int timeoutMilliseconds, int stopDescriptor,
                                                      const std::string& name) {
  // Comes first because getaddrinfo already needs winsock running.
  StartWinsockOnce();
  // One deadline for all addresses: with 1000 ms in total, an address that takes 400 ms to refuse
  // leaves 600 ms for the rest.
  const DeadlineClock::time_point deadline =
      DeadlineAfter(std::chrono::milliseconds(timeoutMilliseconds));
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* addresses = nullptr;
  const std::string service = std::to_string(port);
  if (getaddrinfo(host.c_str(), service.c_str(), &hints, &addresses) != 0) {
    throw HostFailure::HostFault(name + ": cannot connect: " + WindowsErrorText(WSAGetLastError()));
  }
  // Holds the reason of the last address that failed, for the message at the end.
  int error = WSAETIMEDOUT;
  for (const addrinfo* address = addresses; address != nullptr; address = address->ai_next) {
    // The leading :: is needed because the variable being declared hides the function of the same
    // name.
    SOCKET socket = ::socket(address->ai_family, SOCK_STREAM, IPPROTO_TCP);
    if (socket == INVALID_SOCKET) {
      error = WSAGetLastError();
      continue;
    }
    SetUp(socket);
    if (Connects(socket, *address, deadline, &error)) {
      freeaddrinfo(addresses);
      // From here the TcpConnection owns the socket and closes it; sockets that did not connect
      // are closed below.
      return std::unique_ptr<TcpConnection>(
          new TcpConnection(static_cast<long long>(socket), stopDescriptor, name));
    }
    closesocket(socket);
    // Once the time is used up, the addresses that remain are not tried.
    if (MillisecondsLeft(deadline) == 0) break;
  }
  freeaddrinfo(addresses);
  throw HostFailure::HostFault(name +
                               ": cannot connect: " + WindowsErrorText(static_cast<DWORD>(error)));
}

TcpConnection::~TcpConnection() { closesocket(AsSocket(socket_)); }

void TcpConnection::Lost(const std::string& what, int error) const {
  throw LineLost(name_ + ": " + what + ": " + WindowsErrorText(static_cast<DWORD>(error)));
}

bool TcpConnection::WaitFor(bool forWriting, int timeoutMilliseconds) {
  // A time-out and a select error both give false, and stopped_ is not touched here, so Stopped
  // stays false on Windows.
  return Select(AsSocket(socket_), forWriting, timeoutMilliseconds) > 0;
}

bool TcpConnection::Receive(std::string* into) {
  char buffer[4096];
  // Takes at most 4096 bytes per call; a caller that wants everything calls until it gets false.
  const int got = recv(AsSocket(socket_), buffer, sizeof buffer, 0);
  if (got > 0) {
    into->append(buffer, static_cast<std::size_t>(got));
    return true;
  }
  if (got == 0) throw LineLost(name_ + ": the connection was closed by the far end");
  // Winsock keeps its errors apart from errno; the code is read at once, before another call can
  // replace it.
  const int error = WSAGetLastError();
  if (error == WSAEWOULDBLOCK) return false;
  Lost("cannot read", error);
}

std::size_t TcpConnection::Send(const char* bytes, std::size_t size) {
  const int sent = send(AsSocket(socket_), bytes, static_cast<int>(size), 0);
  if (sent >= 0) return static_cast<std::size_t>(sent);
  const int error = WSAGetLastError();
  // The send buffer is full: 0 tells the caller to wait for room and try again.
  if (error == WSAEWOULDBLOCK) return 0;
  Lost("cannot write", error);
}
