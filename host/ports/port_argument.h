// Port arguments: what one --port says, read and written back as text.
//
// A port argument is one of
//   ID=sim                        the embedded simulated instruments, a bank of their own
//                                 per port;
//   ID=DEVICE[@BAUD[,FRAMING]]    a serial device, 9600 baud and 8N1 unless given; FRAMING
//                                 as serial_line_settings.h describes it:
//                                 /dev/ttyUSB0@9600,8N1, or COM5 on Windows;
//   ID=tcp://HOST:PORT            a line behind a device server, as a raw TCP stream
//                                 (tcp_port.h);
//   ID=rfc2217://HOST:PORT[@BAUD[,FRAMING]]
//                                 the same with the telnet COM port control option, which
//                                 sets the line's baud rate, framing and flow control on
//                                 the device server (rfc2217_port.h).
// ID is a 32-bit decimal integer; BAUD one of the supported rates; HOST a name, an IPv4
// address or an IPv6 one in brackets ([::1]). Refusals quote the argument as
// common/quoted_input.h does.
#pragma once

#include <optional>
#include <string>

#include "host/ports/reply_matching.h"
#include "host/ports/serial_line_settings.h"

enum class PortKind { Sim, Serial, Tcp, Rfc2217 };

// One --port (see above).
struct PortArgument {
  int Id = 0;
  PortKind Kind = PortKind::Serial;
  std::string Device;     // serial ports
  std::string Host;       // network ports: without an IPv6 address's brackets
  int NetworkPort = 0;    // network ports: the device server's TCP port
  int Baud = 9600;        // serial and RFC 2217 ports
  SerialFraming Framing;  // serial and RFC 2217 ports
  // Serial and RFC 2217 ports; not part of the argument (--flow).
  FlowControl Flow = FlowControl::None;
  // Network ports: how long connecting may take; not part of the argument (--timeout).
  int ConnectTimeoutMilliseconds = 1000;
  std::string Text;  // the argument as given, for messages
  // What a config's [ports.ID] table sets for this port alone (config_file.h); unset:
  // the run's --timeout, --settle, --reply-match, --flow.
  std::optional<int> TimeoutMilliseconds;
  std::optional<int> SettleMilliseconds;
  std::optional<ReplyMatch> ReplyMatching;
  std::optional<FlowControl> OwnFlow;
};

// Reads one --port value. HostFailure (BadUse) saying what is wrong with it.
PortArgument ParsePortArgument(const std::string& text);

// "sim", "DEVICE@BAUD,FRAMING" (",FLOW" after it when there is flow control),
// "tcp://HOST:PORT" or "rfc2217://HOST:PORT@BAUD,FRAMING[,FLOW]", for messages (without
// the ID).
std::string PortTargetText(const PortArgument& port);

// "tcp://HOST:PORT" (`scheme` "tcp", "rfc2217"), an IPv6 HOST in brackets.
std::string NetworkAddressText(const char* scheme, const std::string& host, int port);
