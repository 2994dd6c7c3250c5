/*
 * Converts framing and flow control between the text a person types and the values in
 * SerialLineSettings. Parsers return nothing for unknown text, and their counterparts print text
 * that parses back to the same value.
 */
#include "host/ports/serial_line_settings.h"

#include <cctype>

std::optional<SerialFraming> ParseFraming(const std::string& text) {
  if (text.size() != 3) return std::nullopt;
  SerialFraming framing;
  // The unsigned char cast keeps toupper defined for negative chars. Storing the capital makes
  // "7e1" print as "7E1".
  const char parity = static_cast<char>(std::toupper(static_cast<unsigned char>(text[1])));
  if ((text[0] != '7' && text[0] != '8') || (text[2] != '1' && text[2] != '2') ||
      (parity != 'N' && parity != 'E' && parity != 'O')) {
    return std::nullopt;
  }
  framing.DataBits = text[0] - '0';
  framing.Parity = parity;
  framing.StopBits = text[2] - '0';
  return framing;
}

std::string FramingText(const SerialFraming& framing) {
  return std::to_string(framing.DataBits) + framing.Parity + std::to_string(framing.StopBits);
}

namespace {

struct FlowName {
  FlowControl Flow;
  const char* Name;
};
// Shared by both directions, so names stay in step. Matching is case-sensitive, unlike parity:
// "RtsCts" is refused.
constexpr FlowName FlowNames[] = {{FlowControl::None, "none"},
                                  {FlowControl::RtsCts, "rtscts"},
                                  {FlowControl::XonXoff, "xonxoff"}};

}  // namespace

std::optional<FlowControl> ParseFlowControl(const std::string& text) {
  for (const FlowName& entry : FlowNames) {
    if (text == entry.Name) return entry.Flow;
  }
  return std::nullopt;
}

const char* FlowControlName(FlowControl flow) {
  for (const FlowName& entry : FlowNames) {
    if (entry.Flow == flow) return entry.Name;
  }
  return "none";
}
