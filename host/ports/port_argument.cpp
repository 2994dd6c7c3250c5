#include "host/ports/port_argument.h"

#include <climits>
#include <optional>

#include "common/baud_rates.h"
#include "common/decimal_integer.h"
#include "common/quoted_input.h"
#include "host/base/host_failure.h"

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
      throw HostFailure::BadUse("--port " + InputName(text) + ": unsupported framing " +
                                QuotedInput(framingText) +
                                " (expected data bits 7 or 8, parity N, E or O, stop bits 1 "
                                "or 2, as in 8N1 or 7E1)");
    }
    port->Framing = *framing;
    baudText.erase(comma);
  }
  if (ParseDecimalInteger(baudText, 1, INT_MAX, &baud) != DecimalParse::Parsed ||
      !IsSupportedBaudRate(static_cast<int>(baud))) {
    throw HostFailure::BadUse("--port " + InputName(text) + ": unsupported baud rate " +
                              QuotedInput(baudText) + " (supported: " + SupportedBaudRates(", ") +
                              ")");
  }
  port->Baud = static_cast<int>(baud);
}

// HOST:PORT of a network port (`address`, after the scheme), into `port`.
void ParseNetworkAddress(const std::string& text, const std::string& address, PortArgument* port) {
  const std::string expected = "--port " + InputName(text) +
                               ": expected HOST:PORT after the scheme (an IPv6 HOST in brackets)";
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
  if (port->Host.empty())
    throw HostFailure::BadUse("--port " + InputName(text) + ": no host given");
  long long number = 0;
  const std::string numberText = address.substr(colon + 1);
  if (ParseDecimalInteger(numberText, 1, 65535, &number) != DecimalParse::Parsed) {
    throw HostFailure::BadUse("--port " + InputName(text) +
                              ": the TCP port must be 1 to 65535, not " + QuotedInput(numberText));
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
    throw HostFailure::BadUse("--port " + InputName(text) +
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
      throw HostFailure::BadUse("--port " + InputName(text) +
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
    throw HostFailure::BadUse("--port " + InputName(text) +
                              ": unknown scheme (expected tcp:// or rfc2217://)");
  }
  std::size_t at = target.rfind('@');
  port.Device = target.substr(0, at);
  if (port.Device.empty())
    throw HostFailure::BadUse("--port " + InputName(text) + ": no device given");
  if (at != std::string::npos) ParseLineSettings(text, target.substr(at + 1), &port);
  return port;
}

std::string PortTargetText(const PortArgument& port) {
  if (port.Kind == PortKind::Sim) return "sim";
  if (port.Kind == PortKind::Tcp) return NetworkAddressText("tcp", port.Host, port.NetworkPort);
  std::string text =
      (port.Kind == PortKind::Rfc2217 ? NetworkAddressText("rfc2217", port.Host, port.NetworkPort)
                                      : port.Device) +
      "@" + std::to_string(port.Baud) + "," + FramingText(port.Framing);
  if (port.Flow != FlowControl::None) text += std::string(",") + FlowControlName(port.Flow);
  return text;
}

std::string NetworkAddressText(const char* scheme, const std::string& host, int port) {
  const bool v6 = host.find(':') != std::string::npos;
  return std::string(scheme) + "://" + (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}
