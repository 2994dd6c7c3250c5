/*
 * Decodes command frames into their fields and builds replies with the same framing. Between the
 * start and end characters lie a body and its two-character checksum; the body holds two hex
 * digits of device number, two command letters and a payload. Parsing checks the framing and
 * checksum first, then the payload by command, and gives nullopt at the first mismatch.
 */
#include "sim/command_frame.h"

#include "sim/wire_codec.h"

namespace sim {
namespace {

constexpr size_t ShortestFrame = 8;  // "@", device, letters, checksum, CR
constexpr size_t AddressDigits = 4;
// A W4 frame writing zero carries four zeros instead of eight digits.
constexpr char UnencodableFloat[] = "0000";

}  // namespace

std::optional<CommandFrame> ParseCommandFrame(const std::string& frame) {
  const size_t n = frame.size();
  // The length test comes first, so front() and back() are not reached on an empty string.
  if (n < ShortestFrame || frame.front() != FrameStart || frame.back() != FrameEnd) {
    return std::nullopt;
  }
  // Leaves out the start, the checksum and the end, 4 characters in all: the shortest frame of 8
  // gives a body of 4, just device and letters with an empty payload.
  const std::string body = frame.substr(1, n - 4);
  if (Checksum(body) != frame.substr(n - 3, 2)) return std::nullopt;
  const auto device = ParseUpperHex(body.substr(0, 2));
  if (!device) return std::nullopt;

  CommandFrame command;
  command.DeviceNumber = static_cast<int>(*device);
  command.Letters = body.substr(2, 2);
  const std::string payload = body.substr(4);

  if (command.Letters == "RD") {
    if (!payload.empty()) return std::nullopt;
    command.Kind = Command::ReadValues;
    return command;
  }

  int width;
  if (command.Letters == "RE") {
    width = 0;  // read from the payload below
  } else if (command.Letters == "W1" || command.Letters == "W2" || command.Letters == "W4") {
    width = command.Letters[1] - '0';
  } else {
    return std::nullopt;
  }
  if (payload.size() < AddressDigits) return std::nullopt;
  const auto address = ParseUpperHex(payload.substr(0, AddressDigits));
  if (!address) return std::nullopt;
  command.Address = static_cast<int>(*address);
  const std::string field = payload.substr(AddressDigits);

  if (width == 0) {
    // Exactly two digits are required: "02" asks for width 2, while "2" and "03" are refused.
    const auto asked = field.size() == 2 ? ParseUpperHex(field) : std::nullopt;
    if (!asked || (*asked != 1 && *asked != 2 && *asked != 4)) return std::nullopt;
    command.Kind = Command::ReadParameter;
    command.Width = static_cast<int>(*asked);
    return command;
  }

  const auto value = width == 4 && field == UnencodableFloat ? std::optional<double>(0.0)
                                                             : DecodeWidth(width, field);
  if (!value) return std::nullopt;
  command.Kind = Command::WriteParameter;
  command.Width = width;
  command.Value = *value;
  return command;
}

std::string BuildReply(int deviceNumber, const std::string& letters, const std::string& data) {
  const std::string body = HexByte(static_cast<unsigned>(deviceNumber)) + letters + data;
  return FrameStart + body + Checksum(body) + FrameEnd;
}

}  // namespace sim
