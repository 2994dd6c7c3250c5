// Rfc2217Port: a serial line behind a device server that speaks the telnet COM port
// control option, RFC 2217 (--port ID=rfc2217://HOST:PORT[@BAUD[,FRAMING]], --flow): the
// client sets the line's baud rate, framing and flow control on the server.
//
// At connect (within the reply time-out, as for a raw TCP port), it offers the binary
// option both ways (so that a CR passes as it is) and the COM port control option (IAC
// WILL COM-PORT-OPTION), which the server must take up (IAC DO COM-PORT-OPTION). Then it
// sets, in the order the RFC recommends, SET-BAUDRATE, SET-DATASIZE, SET-PARITY,
// SET-STOPSIZE and SET-CONTROL (the flow control: none, XON/XOFF or hardware), and waits
// for the server to confirm each with the value it now uses. A server that refuses the
// option, leaves a setting unconfirmed or confirms another value than the one asked is
// reported (the port does not open, with the reason), never trusted silently.
//
// Afterwards it is a TcpPort with the telnet layer of telnet_stream.h between the line
// and the connection: IAC escaped on write and unescaped on read, the server's later
// notifications (line and modem state) and other options' offers taken out of the data
// (offers refused). Prepare asks the server to purge what it has received from the line
// and not yet sent on (PURGE-DATA, its receive buffer), then discards what is waiting in
// the socket, as a raw TCP port does; the purge is not waited for, since the frame that
// follows reaches the server behind it on the same connection.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "host/ports/serial_line_settings.h"
#include "host/ports/tcp_port.h"
#include "host/ports/telnet_stream.h"

class Rfc2217Port : public TcpPort {
 public:
  // Connected, negotiated and the line set within `timeoutMilliseconds` each (connecting,
  // then the negotiation). HostFailure (HostFault) naming the server and what failed.
  static std::unique_ptr<Rfc2217Port> Open(const std::string& host, int port,
                                           const SerialLineSettings& line, int timeoutMilliseconds,
                                           int stopDescriptor);

  void Prepare() override;
  // What the server confirmed: "19200 baud, 7E1, flow none".
  const std::string& Confirmed() const { return confirmedText_; }

  // The COM port control option's number, and its commands (the server answers each
  // with the command plus ServerOffset).
  static constexpr std::uint8_t ComPortOption = 44;
  enum Command : std::uint8_t {
    SetBaudRate = 1,
    SetDataSize = 2,
    SetParity = 3,
    SetStopSize = 4,
    SetControl = 5,
    PurgeData = 12,
  };
  static constexpr std::uint8_t ServerOffset = 100;

 protected:
  void Unwrap(const std::string& received, std::string* line) override;
  std::string Wrap(const std::string& frame) override;

 private:
  explicit Rfc2217Port(std::unique_ptr<TcpConnection> connection)
      : TcpPort(std::move(connection)) {}
  void Negotiate(const SerialLineSettings& line, int timeoutMilliseconds);
  // Waits until `done` holds, receiving and answering; false when the time-out passed.
  template <class Done>
  bool ReceiveUntil(Done done, int timeoutMilliseconds);
  void Answer(const TelnetEvent& event);

  TelnetStream telnet_;
  bool comPortAgreed_ = false;
  bool comPortRefused_ = false;
  std::map<std::uint8_t, std::string> confirmed_;  // by command asked: the server's value
  std::string confirmedText_;
  std::string answers_;  // negotiation answers to send once the received bytes are read
};
