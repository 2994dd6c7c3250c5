// The one place that turns port arguments into backends.
//
// A port argument (port_argument.h) names a simulated bank, a serial device or a line
// behind a device server (raw TCP or RFC 2217). New kinds of port are one more branch in
// OpenPortBackend and one file of their own; nothing else in the host knows which backend
// stands behind a port.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "host/ports/port_argument.h"
#include "host/ports/port_backend.h"
#include "host/ports/reopenable_line.h"

// Two ports on one device (or one device server's port) would each read the other's
// replies. HostFailure (BadUse) for the first port whose line an earlier port already
// has.
void CheckDevicesDiffer(const std::vector<PortArgument>& ports);

// Opens the backend of one port. `stopDescriptor` (-1: none), readable, cuts the waits of
// a line short (see serial_port.h). HostFailure (HostFault) when the device cannot be
// opened or set up, or the device server not connected.
std::unique_ptr<PortBackend> OpenPortBackend(const PortArgument& port, int stopDescriptor = -1);

// The same line as a ReopenableLine, whose reopening opens it again as OpenPortBackend
// does (the same settings, lock and checks). A port of the simulated instruments never
// goes away and needs none. HostFailure as OpenPortBackend.
std::unique_ptr<ReopenableLine> OpenReopenableLine(const PortArgument& port,
                                                   int stopDescriptor = -1);
