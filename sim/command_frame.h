// Command frames as the instrument receives them, and the replies it sends.
//
// Command frames ("@", device as two upper-case hex digits, letters, payload, checksum,
// CR; the checksum covers the device, the letters and the payload):
//   RD                      read the value block             @01RD17
//   RE AAAA WW              read the parameter at address AAAA (four hex digits) in
//                           width WW (01, 02 or 04)           @01RE00050112
//   W1 AAAA VV              write a byte                      @01W1000AC86D
//   W2 AAAA VVVV            write a signed word, low byte first
//   W4 AAAA VVVVVVVV        write a packed float; the four digits 0000 stand for zero
// Replies ("@", device, the command's letters, data, checksum, CR):
//   RD: the value block, two hex digits per address from address 5 up, so that the byte
//       of address A stands at index 2A - 5 of the reply;
//   RE: the parameter's value in the width asked, at index 5;
//   W1, W2, W4: no data.
// Only upper-case hex is understood; any other frame is not one the instrument knows.
#pragma once

#include <optional>
#include <string>

namespace sim {

enum class Command { ReadValues, ReadParameter, WriteParameter };

struct CommandFrame {
  int DeviceNumber = 0;
  Command Kind = Command::ReadValues;
  std::string Letters;  // "RD", "RE", "W1", "W2" or "W4"
  int Address = 0;      // RE and writes
  int Width = 0;        // RE and writes: 1, 2 or 4
  double Value = 0;     // writes: the value decoded from the frame
};

// The command in `frame` ("@" up to and including CR), nothing when the frame is not
// exactly one well-formed command with a correct checksum.
std::optional<CommandFrame> ParseCommandFrame(const std::string& frame);

// "@", device, letters, data, checksum, CR.
std::string BuildReply(int deviceNumber, const std::string& letters, const std::string& data);

}  // namespace sim
