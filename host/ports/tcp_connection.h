// TcpConnection: one TCP stream to a serial device server, with the few socket calls the
// network backends need, the same on POSIX and on Windows (winsock): one file per
// platform (tcp_connection_posix.cpp, tcp_connection_windows.cpp).
//
// Connect resolves the host (a name, an IPv4 address or an IPv6 one) and tries each of
// its addresses within one time-out. The socket is non-blocking and not inherited by
// child processes; small frames leave at once (TCP_NODELAY); keepalive probes after 5 s
// of silence, every 2 s, 3 of them, so that a device server that is gone for good (its
// power lost, its cable pulled) is noticed within some 11 s even while nothing is sent,
// and on Linux a frame unacknowledged for 10 s fails the connection too (TCP_USER_TIMEOUT).
//
// A connection the far end closed (end of stream), reset or that timed out fails with
// LineLost naming the address; a stop request (the run's stop descriptor, readable) cuts
// every wait short, as on a serial line. Windows has no stop descriptor: waits end at
// their time-out there.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

class TcpConnection {
 public:
  // Connected to HOST:PORT within `timeoutMilliseconds`. `name` ("tcp://HOST:PORT")
  // starts every message. HostFailure (HostFault) "NAME: cannot connect: REASON" when no
  // address takes the connection in time, or the stop came first.
  static std::unique_ptr<TcpConnection> Connect(const std::string& host, int port,
                                                int timeoutMilliseconds, int stopDescriptor,
                                                const std::string& name);
  ~TcpConnection();
  TcpConnection(const TcpConnection&) = delete;
  TcpConnection& operator=(const TcpConnection&) = delete;

  // Waits at most `timeoutMilliseconds` until bytes can be received (`forWriting`
  // false) or sent (true), or the stop comes: true when the socket is ready (or has
  // failed: the next Receive or Send says how).
  bool WaitFor(bool forWriting, int timeoutMilliseconds);
  // Appends what has arrived to `into`; false when nothing had. LineLost when the far
  // end closed or reset the connection.
  bool Receive(std::string* into);
  // Sends what the socket takes now of `size` bytes: how many (0 when it takes none).
  // LineLost when the connection is broken.
  std::size_t Send(const char* bytes, std::size_t size);
  // The stop descriptor has been seen readable.
  bool Stopped() const { return stopped_; }
  const std::string& Name() const { return name_; }

 private:
  TcpConnection(long long socket, int stopDescriptor, std::string name)
      : socket_(socket), stopDescriptor_(stopDescriptor), name_(std::move(name)) {}
  [[noreturn]] void Lost(const std::string& what, int error) const;

  long long socket_;  // the platform's socket (a descriptor, or a winsock SOCKET)
  int stopDescriptor_;
  std::string name_;
  bool stopped_ = false;
};
