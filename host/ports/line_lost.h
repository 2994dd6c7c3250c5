// LineLost: what a backend throws when its line has gone away: a device node that
// answers EIO, ENXIO or ENODEV or has disappeared, a connection reset or closed by the
// far end, a COM port that reports it is gone. It is a HostFailure (HostFault), so that
// where nobody reopens lines (scan, read, write, --reopen off) it fails the command as
// any port failure does; the polling run catches it apart from the others, takes the
// port offline and reopens it (reopenable_line.h).
//
// The message names the line and the system's reason ("/dev/ttyUSB0: cannot read:
// Input/output error").
#pragma once

#include <string>

#include "host/base/host_failure.h"

class LineLost : public HostFailure {
 public:
  explicit LineLost(const std::string& message) : HostFailure(ExitStatus::HostFault, message) {}
};
