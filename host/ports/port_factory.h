// Port arguments and the one place that turns them into backends.
//
// A port argument is ID=sim (the embedded simulated instruments, a bank of their own per
// port) or ID=DEVICE[@BAUD[,FRAMING]] (a serial device, 9600 baud and 8N1 unless given;
// FRAMING as serial_line_settings.h describes it: /dev/ttyUSB0@9600,8N1, or COM5 on
// Windows). New kinds of port are one more branch in OpenPortBackend and one file of
// their own; nothing else in the host knows which backend stands behind a port.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "host/ports/port_backend.h"
#include "host/ports/reopenable_line.h"
#include "host/ports/serial_line_settings.h"

// One --port: ID=sim, or ID=DEVICE[@BAUD[,FRAMING]].
struct PortArgument {
  int Id = 0;
  bool Simulated = false;
  std::string Device;                    // serial ports only
  int Baud = 9600;                       // serial ports only
  SerialFraming Framing;                 // serial ports only
  FlowControl Flow = FlowControl::None;  // serial ports only; not part of the argument (--flow)
  std::string Text;                      // the argument as given, for messages
};

// Reads one --port value. HostFailure (BadUse) saying what is wrong with it.
PortArgument ParsePortArgument(const std::string& text);

// Two ports on one device would each read the other's replies. HostFailure (BadUse) for
// the first port whose device an earlier port already has.
void CheckDevicesDiffer(const std::vector<PortArgument>& ports);

// "sim" or "DEVICE@BAUD,FRAMING" (",FLOW" after it when there is flow control), for
// messages (without the ID).
std::string PortTargetText(const PortArgument& port);

// Opens the backend of one port. `stopDescriptor` (-1: none), readable, cuts the waits of
// a serial line short (see serial_port.h). HostFailure (HostFault) when the device cannot
// be opened or set up.
std::unique_ptr<PortBackend> OpenPortBackend(const PortArgument& port, int stopDescriptor = -1);

// The same line as a ReopenableLine, whose reopening opens it again as OpenPortBackend
// does (the same settings, lock and checks). A port of the simulated instruments never
// goes away and needs none. HostFailure as OpenPortBackend.
std::unique_ptr<ReopenableLine> OpenReopenableLine(const PortArgument& port,
                                                   int stopDescriptor = -1);
