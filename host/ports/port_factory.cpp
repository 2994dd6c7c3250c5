#include "host/ports/port_factory.h"

#include <climits>
#include <cstdlib>
#include <map>
#include <optional>

#include "common/baud_rates.h"
#include "common/decimal_integer.h"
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

namespace {

// BAUD[,FRAMING] after the "@" of `text`, into `port`.
void ParseLineSettings(const std::string& text, const std::string& settings, PortArgument* port) {
  long long baud = 0;
  std::string baudText = settings;
  std::size_t comma = baudText.find(',');
  if (comma != std::string::npos) {
    std::string framingText = baudText.substr(comma + 1);
    std::optional<SerialFraming> framing = ParseFraming(framingText);
    if (!framing) {
      throw HostFailure::BadUse("--port " + text + ": unsupported framing \"" + framingText +
                                "\" (expected data bits 7 or 8, parity N, E or O, stop bits 1 "
                                "or 2, as in 8N1 or 7E1)");
    }
    port->Framing = *framing;
    baudText.erase(comma);
  }
  if (ParseDecimalInteger(baudText, 1, INT_MAX, &baud) != DecimalParse::Parsed ||
      !IsSupportedBaudRate(static_cast<int>(baud))) {
    throw HostFailure::BadUse("--port " + text + ": unsupported baud rate \"" + baudText +
                              "\" (supported: " + SupportedBaudRates(", ") + ")");
  }
  port->Baud = static_cast<int>(baud);
}

// HOST:PORT of a network port (`address`, after the scheme), into `port`.
void ParseNetworkAddress(const std::string& text, const std::string& address, PortArgument* port) {
  const std::string expected =
      "--port " + text + ": expected HOST:PORT after the scheme (an IPv6 HOST in brackets)";
  std::size_t colon = std::string::npos;
  if (!address.empty() && address[0] == '[') {
    const std::size_t close = address.find(']');
    if (close == std::string::npos || close + 1 >= address.size() || address[close + 1] != ':') {
      throw HostFailure::BadUse(expected);
    }
    port->Host = address.substr(1, close - 1);
    colon = close + 1;
  } else {
    colon = address.rfind(':');
    if (colon == std::string::npos) throw HostFailure::BadUse(expected);
    port->Host = address.substr(0, colon);
    if (port->Host.find(':') != std::string::npos) throw HostFailure::BadUse(expected);
  }
  if (port->Host.empty()) throw HostFailure::BadUse("--port " + text + ": no host given");
  long long number = 0;
  const std::string numberText = address.substr(colon + 1);
  if (ParseDecimalInteger(numberText, 1, 65535, &number) != DecimalParse::Parsed) {
    throw HostFailure::BadUse("--port " + text + ": the TCP port must be 1 to 65535, not \"" +
                              numberText + "\"");
  }
  port->NetworkPort = static_cast<int>(number);
}

bool StartsWith(const std::string& text, const char* prefix) {
  return text.compare(0, std::char_traits<char>::length(prefix), prefix) == 0;
}

}  // namespace

PortArgument ParsePortArgument(const std::string& text) {
  PortArgument port;
  port.Text = text;
  std::size_t equals = text.find('=');
  long long id = 0;
  if (equals == std::string::npos ||
      ParseDecimalInteger(text.substr(0, equals), INT_MIN, INT_MAX, &id) != DecimalParse::Parsed) {
    throw HostFailure::BadUse("--port " + text +
                              ": expected ID=sim, ID=DEVICE[@BAUD[,FRAMING]], ID=tcp://HOST:PORT "
                              "or ID=rfc2217://HOST:PORT[@BAUD[,FRAMING]] with an integer ID");
  }
  port.Id = static_cast<int>(id);
  std::string target = text.substr(equals + 1);
  if (target == "sim") {
    port.Kind = PortKind::Sim;
    return port;
  }
  if (StartsWith(target, "tcp://")) {
    port.Kind = PortKind::Tcp;
    const std::string address = target.substr(6);
    if (address.find('@') != std::string::npos) {
      throw HostFailure::BadUse("--port " + text +
                                ": a raw TCP port takes no line settings (the device server "
                                "keeps its own; rfc2217:// sets them)");
    }
    ParseNetworkAddress(text, address, &port);
    return port;
  }
  if (StartsWith(target, "rfc2217://")) {
    port.Kind = PortKind::Rfc2217;
    std::string address = target.substr(10);
    const std::size_t at = address.find('@');
    if (at != std::string::npos) {
      ParseLineSettings(text, address.substr(at + 1), &port);
      address.erase(at);
    }
    ParseNetworkAddress(text, address, &port);
    return port;
  }
  if (target.find("://") != std::string::npos) {
    throw HostFailure::BadUse("--port " + text +
                              ": unknown scheme (expected tcp:// or rfc2217://)");
  }
  std::size_t at = target.rfind('@');
  port.Device = target.substr(0, at);
  if (port.Device.empty()) throw HostFailure::BadUse("--port " + text + ": no device given");
  if (at != std::string::npos) ParseLineSettings(text, target.substr(at + 1), &port);
  return port;
}

void CheckDevicesDiffer(const std::vector<PortArgument>& ports) {
  std::map<std::string, const PortArgument*> owners;  // by resolved device
  for (const PortArgument& port : ports) {
    if (port.Kind == PortKind::Sim) continue;  // every sim port has instruments of its own
    if (port.Kind != PortKind::Serial) {
      // One device server's port takes one connection: the same host and port (as given).
      const std::string address = TcpPort::AddressText("tcp", port.Host, port.NetworkPort);
      auto [owner, added] = owners.emplace(address, &port);
      if (added) continue;
      throw HostFailure::BadUse("--port " + port.Text + ": " + address.substr(6) +
                                " is already given to port " + std::to_string(owner->second->Id));
    }
    std::string resolved = ResolvedDevice(port.Device);
    auto [owner, added] = owners.emplace(resolved, &port);
    if (added) continue;
    throw HostFailure::BadUse("--port " + port.Text + ": " + port.Device +
                              (resolved == port.Device ? " is" : " is " + resolved + ",") +
                              " already given to port " + std::to_string(owner->second->Id));
  }
}

std::string PortTargetText(const PortArgument& port) {
  if (port.Kind == PortKind::Sim) return "sim";
  if (port.Kind == PortKind::Tcp) return TcpPort::AddressText("tcp", port.Host, port.NetworkPort);
  std::string text =
      (port.Kind == PortKind::Rfc2217 ? TcpPort::AddressText("rfc2217", port.Host, port.NetworkPort)
                                      : port.Device) +
      "@" + std::to_string(port.Baud) + "," + FramingText(port.Framing);
  if (port.Flow != FlowControl::None) text += std::string(",") + FlowControlName(port.Flow);
  return text;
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
