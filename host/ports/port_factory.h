// Port arguments and the one place that turns them into backends.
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
// HOST is a name, an IPv4 address or an IPv6 one in brackets ([::1]). New kinds of port
// are one more branch in OpenPortBackend and one file of their own; nothing else in the
// host knows which backend stands behind a port.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "host/ports/port_backend.h"
#include "host/ports/reopenable_line.h"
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
};

// Reads one --port value. HostFailure (BadUse) saying what is wrong with it.
PortArgument ParsePortArgument(const std::string& text);

// Two ports on one device (or one device server's port) would each read the other's
// replies. HostFailure (BadUse) for the first port whose line an earlier port already
// has.
void CheckDevicesDiffer(const std::vector<PortArgument>& ports);

// "sim", "DEVICE@BAUD,FRAMING" (",FLOW" after it when there is flow control),
// "tcp://HOST:PORT" or "rfc2217://HOST:PORT@BAUD,FRAMING[,FLOW]", for messages (without
// the ID).
std::string PortTargetText(const PortArgument& port);

// Opens the backend of one port. `stopDescriptor` (-1: none), readable, cuts the waits of
// a line short (see serial_port.h). HostFailure (HostFault) when the device cannot be
// opened or set up, or the device server not connected.
std::unique_ptr<PortBackend> OpenPortBackend(const PortArgument& port, int stopDescriptor = -1);

// The same line as a ReopenableLine, whose reopening opens it again as OpenPortBackend
// does (the same settings, lock and checks). A port of the simulated instruments never
// goes away and needs none. HostFailure as OpenPortBackend.
std::unique_ptr<ReopenableLine> OpenReopenableLine(const PortArgument& port,
                                                   int stopDescriptor = -1);
