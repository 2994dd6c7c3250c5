#include "host/ports/port_argument.h"

#include <climits>
#include <optional>

#include "common/baud_rates.h"
#include "common/decimal_integer.h"
#include "common/quoted_input.h"
#include "host/base/host_failure.h"

PortArgument ParsePortArgument(const std::string& text) {
  PortArgument port;
  port.Text = text;
  std::size_t equals = text.find('=');
  long long id = 0;
  if (equals == std::string::npos ||
      ParseDecimalInteger(text.substr(0, equals), INT_MIN, INT_MAX, &id) != DecimalParse::Parsed) {
    throw HostFailure::BadUse("--port " + InputName(text) +
                              ": expected ID=sim or ID=DEVICE[@BAUD[,FRAMING]] with an integer ID");
  }
  port.Id = static_cast<int>(id);
  std::string target = text.substr(equals + 1);
  if (target == "sim") {
    port.Simulated = true;
    return port;
  }
  std::size_t at = target.rfind('@');
  port.Device = target.substr(0, at);
  if (port.Device.empty()) {
    throw HostFailure::BadUse("--port " + InputName(text) + ": no device given");
  }
  if (at != std::string::npos) {
    long long baud = 0;
    std::string baudText = target.substr(at + 1);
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
      port.Framing = *framing;
      baudText.erase(comma);
    }
    if (ParseDecimalInteger(baudText, 1, INT_MAX, &baud) != DecimalParse::Parsed ||
        !IsSupportedBaudRate(static_cast<int>(baud))) {
      throw HostFailure::BadUse("--port " + InputName(text) + ": unsupported baud rate " +
                                QuotedInput(baudText) + " (supported: " + SupportedBaudRates(", ") +
                                ")");
    }
    port.Baud = static_cast<int>(baud);
  }
  return port;
}

std::string PortTargetText(const PortArgument& port) {
  if (port.Simulated) return "sim";
  std::string text =
      port.Device + "@" + std::to_string(port.Baud) + "," + FramingText(port.Framing);
  if (port.Flow != FlowControl::None) text += std::string(",") + FlowControlName(port.Flow);
  return text;
}
