#include "host/ports/port_factory.h"

#include <climits>
#include <cstdlib>
#include <map>

#include "common/quoted_input.h"
#include "host/base/host_failure.h"
#include "host/ports/sim_port.h"
#include "sim/instrument_bank.h"

#if defined(_WIN32)
#include "host/ports/serial_port_windows.h"
#else
#include "host/ports/serial_port.h"
#endif

namespace {

// The device as the system knows it: symbolic links and "." or ".." resolved, when it
// exists (a device that does not is compared as given; opening it reports it later). On
// Windows the COM port's device name, whichever way it was spelt.
std::string ResolvedDevice(const std::string& device) {
#if defined(_WIN32)
  return WindowsSerialPort::SystemName(device);
#else
  char resolved[PATH_MAX];
  return realpath(device.c_str(), resolved) != nullptr ? std::string(resolved) : device;
#endif
}

}  // namespace

void CheckDevicesDiffer(const std::vector<PortArgument>& ports) {
  std::map<std::string, const PortArgument*> owners;  // by resolved device
  for (const PortArgument& port : ports) {
    if (port.Simulated) continue;  // every sim port has instruments of its own
    std::string resolved = ResolvedDevice(port.Device);
    auto [owner, added] = owners.emplace(resolved, &port);
    if (added) continue;
    throw HostFailure::BadUse(
        "--port " + InputName(port.Text) + ": " + InputName(port.Device) +
        (resolved == port.Device ? " is" : " is " + InputName(resolved) + ",") +
        " already given to port " + std::to_string(owner->second->Id));
  }
}

std::unique_ptr<PortBackend> OpenPortBackend(const PortArgument& port, int stopDescriptor) {
  if (port.Simulated) return std::make_unique<SimPort>(std::make_unique<InstrumentBank>());
  SerialLineSettings line;
  line.Baud = port.Baud;
  line.Framing = port.Framing;
  line.Flow = port.Flow;
#if defined(_WIN32)
  // A stop request does not cut a Windows line's waits short: they end at their time-out.
  (void)stopDescriptor;
  return WindowsSerialPort::Open(port.Device, line);
#else
  return SerialPort::Open(port.Device, line, stopDescriptor);
#endif
}
