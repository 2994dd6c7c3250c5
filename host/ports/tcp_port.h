// TcpPort: a serial line behind a device server, reached over TCP as a raw byte stream
// (--port ID=tcp://HOST:PORT): what the line receives is what is sent on the connection
// and back. ser2net's raw mode, a terminal server's raw TCP port and instrument-sim --tcp
// serve it so.
//
// It reads and writes as the serial backends do: the write waits at most the time-out
// for room; a read gathers bytes up to the terminator within its time-out, keeps what
// came past it for the next read, and bounds a reply as reply_framing.h says; a stop
// request cuts a read short with what has arrived and lets a write that would wait give
// up. Prepare discards what is waiting in the socket. The connection's failures are
// LineLost (tcp_connection.h): the port goes offline and is connected again.
//
// RFC 2217 ports (rfc2217_port.h) are this port with a telnet layer between the bytes on
// the connection and those of the line: they override Unwrap and Wrap.
#pragma once

#include <memory>
#include <string>

#include "host/ports/port_backend.h"
#include "host/ports/reply_framing.h"
#include "host/ports/tcp_connection.h"

class TcpPort : public PortBackend {
 public:
  // Connected within `timeoutMilliseconds`; HostFailure (HostFault) when it cannot be.
  static std::unique_ptr<TcpPort> Open(const std::string& host, int port, int timeoutMilliseconds,
                                       int stopDescriptor);

  void Write(const std::string& frame, int timeoutMilliseconds) override;
  PortRead ReadUntil(char terminator, int timeoutMilliseconds) override;
  void Prepare() override;
  std::string Describe() const override { return connection_->Name(); }

 protected:
  explicit TcpPort(std::unique_ptr<TcpConnection> connection)
      : connection_(std::move(connection)) {}
  // The line's bytes in what arrived on the connection, appended to `line`: all of it
  // for a raw stream.
  virtual void Unwrap(const std::string& received, std::string* line) { line->append(received); }
  // What goes on the connection for the line's bytes `frame`: the same for a raw stream.
  virtual std::string Wrap(const std::string& frame) { return frame; }
  // Sends `bytes` whole within the time-out (the stop lets it give up): HostFailure
  // (HostFault) when the connection takes no more in time.
  void SendAll(const std::string& bytes, int timeoutMilliseconds);
  // Receives what is there now, unwrapped into the line's pending bytes: false when
  // nothing was.
  bool ReceiveAvailable();
  TcpConnection& Connection() { return *connection_; }

 private:
  std::unique_ptr<TcpConnection> connection_;
  std::string pending_;   // the line's bytes read past the last terminator
  std::string received_;  // scratch for what one receive brought
};
