// The one place that turns port arguments into backends.
//
// A port argument (port_argument.h) names a simulated bank or a serial device. New kinds of port
// are one more branch in OpenPortBackend and one file of their own; nothing else in the host knows
// which backend stands behind a port.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "host/ports/port_argument.h"
#include "host/ports/port_backend.h"

// Two ports on one device would each read the other's replies. HostFailure (BadUse) for
// the first port whose device an earlier port already has.
void CheckDevicesDiffer(const std::vector<PortArgument>& ports);

// Opens the backend of one port. `stopDescriptor` (-1: none), readable, cuts the waits of
// a serial line short (see serial_port.h). HostFailure (HostFault) when the device cannot
// be opened or set up.
std::unique_ptr<PortBackend> OpenPortBackend(const PortArgument& port, int stopDescriptor = -1);
