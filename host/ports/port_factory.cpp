#include "host/ports/port_factory.h"

#include <climits>
#include <cstdlib>
#include <map>

#include "common/quoted_input.h"
#include "host/base/host_failure.h"
#include "host/ports/rfc2217_port.h"
#include "host/ports/sim_port.h"
#include "host/ports/tcp_port.h"
#include "sim/instrument_bank.h"

#if defined(_WIN32)
#include "host/ports/serial_port_windows.h"
#else
#include <sys/stat.h>
#include <sys/sysmacros.h>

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

// Whether a line that went away may be opened again under the name it was given. A
// pseudo-terminal named by its number (/dev/pts/3) may not: the number goes to the next
// program that asks for a pseudo-terminal, a person's shell as likely as anything, and
// reopening it would write frames into that. A link to one (instrument-sim --link) may,
// since whoever keeps the link points it at the line's new number.
bool ComesBackUnderItsName(const std::string& device) {
#if defined(_WIN32)
  (void)device;
  return true;
#else
  constexpr unsigned FirstPseudoTerminalMajor = 136;  // Linux's Unix 98 pty slaves: 136..143
  constexpr unsigned LastPseudoTerminalMajor = 143;
  struct stat node;
  if (lstat(device.c_str(), &node) != 0 || !S_ISCHR(node.st_mode)) return true;
  const unsigned kind = major(node.st_rdev);
  return kind < FirstPseudoTerminalMajor || kind > LastPseudoTerminalMajor;
#endif
}

}  // namespace

void CheckDevicesDiffer(const std::vector<PortArgument>& ports) {
  std::map<std::string, const PortArgument*> owners;  // by resolved device
  for (const PortArgument& port : ports) {
    if (port.Kind == PortKind::Sim) continue;  // every sim port has instruments of its own
    if (port.Kind != PortKind::Serial) {
      // One device server's port takes one connection: the same host and port (as given).
      const std::string address = NetworkAddressText("tcp", port.Host, port.NetworkPort);
      auto [owner, added] = owners.emplace(address, &port);
      if (added) continue;
      throw HostFailure::BadUse("--port " + InputName(port.Text) + ": " +
                                InputName(address.substr(6)) + " is already given to port " +
                                std::to_string(owner->second->Id));
    }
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
  if (port.Kind == PortKind::Sim)
    return std::make_unique<SimPort>(std::make_unique<InstrumentBank>());
  if (port.Kind == PortKind::Tcp) {
    return TcpPort::Open(port.Host, port.NetworkPort, port.ConnectTimeoutMilliseconds,
                         stopDescriptor);
  }
  SerialLineSettings line;
  line.Baud = port.Baud;
  line.Framing = port.Framing;
  line.Flow = port.Flow;
  if (port.Kind == PortKind::Rfc2217) {
    return Rfc2217Port::Open(port.Host, port.NetworkPort, line, port.ConnectTimeoutMilliseconds,
                             stopDescriptor);
  }
#if defined(_WIN32)
  // A stop request does not cut a Windows line's waits short: they end at their time-out.
  (void)stopDescriptor;
  return WindowsSerialPort::Open(port.Device, line);
#else
  return SerialPort::Open(port.Device, line, stopDescriptor);
#endif
}

std::unique_ptr<ReopenableLine> OpenReopenableLine(const PortArgument& port, int stopDescriptor) {
  const bool reopenable = port.Kind != PortKind::Serial || ComesBackUnderItsName(port.Device);
  bool opened = false;
  return std::make_unique<ReopenableLine>(
      [port, stopDescriptor, reopenable, opened]() mutable {
        if (opened && !reopenable) {
          throw HostFailure::HostFault(port.Device +
                                       ": a pseudo-terminal does not come back under its number "
                                       "(give a link to it, as instrument-sim --link makes)");
        }
        opened = true;
        return OpenPortBackend(port, stopDescriptor);
      },
      port.Kind == PortKind::Serial ? port.Device : PortTargetText(port));
}
