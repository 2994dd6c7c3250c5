/*
 * Checks the command parser and the reply builder against frames written out in full, CR included.
 * Accepted frames are compared field by field, and refused ones must give an empty result. One
 * test computes checksums with its own helper, independent of the code under test.
 */
#include "sim/command_frame.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace sim {
namespace {

struct GoodFrame {
  const char* Frame;
  int Device;
  Command Kind;
  const char* Letters;
  int Address;
  int Width;
  double Value;
};

// The W2 rows fix the byte order and the sign: 2C01 is 0x012C, which is 300, and 2C81 keeps the
// same magnitude with the top bit of the second byte set, which gives -300 and is not two's
// complement.
TEST(CommandFrameTest, ParsesEveryCommand) {
  const GoodFrame cases[] = {
      {"@01RD17\r", 1, Command::ReadValues, "RD", 0, 0, 0},
      {"@FFRD16\r", 255, Command::ReadValues, "RD", 0, 0, 0},
      {"@03RE000C0265\r", 3, Command::ReadParameter, "RE", 12, 2, 0},
      {"@01RE00050112\r", 1, Command::ReadParameter, "RE", 5, 1, 0},
      {"@01RE03E70463\r", 1, Command::ReadParameter, "RE", 999, 4, 0},
      {"@01W1000AC86D\r", 1, Command::WriteParameter, "W1", 10, 1, 200},
      {"@01W200142C0111\r", 1, Command::WriteParameter, "W2", 20, 2, 300},
      {"@01W200142C8119\r", 1, Command::WriteParameter, "W2", 20, 2, -300},
      {"@01W4001E0996000010\r", 1, Command::WriteParameter, "W4", 30, 4, 300},
      // Zero, which the host cannot encode as a packed float, travels as four zeros.
      {"@01W4001E000016\r", 1, Command::WriteParameter, "W4", 30, 4, 0},
  };
  for (const GoodFrame& c : cases) {
    const auto command = ParseCommandFrame(c.Frame);
    // Stops the test here on a refused frame, since the checks below dereference the optional.
    ASSERT_TRUE(command) << c.Frame;
    EXPECT_EQ(command->DeviceNumber, c.Device) << c.Frame;
    EXPECT_EQ(command->Kind, c.Kind) << c.Frame;
    EXPECT_EQ(command->Letters, c.Letters) << c.Frame;
    EXPECT_EQ(command->Address, c.Address) << c.Frame;
    EXPECT_EQ(command->Width, c.Width) << c.Frame;
    EXPECT_EQ(command->Value, c.Value) << c.Frame;
  }
}

// The reply @01RE2C0166 has a correct checksum and fails on length: its payload is four digits,
// where an RE command needs six.
TEST(CommandFrameTest, RefusesFramesItDoesNotUnderstand) {
  const char* const frames[] = {
      "@01RD18\r",          // wrong checksum
      "@01RE2C0166\r",      // a reply, not a command
      "@01RD17",            // no CR
      "01RD17\r",           // no "@"
      "@01RD0017\r",        // RD with a payload (00 leaves the checksum as it is)
      "@01W200142c0111\r",  // lower-case value
      "@01RD1\r",          "@\r", "",
  };
  for (const char* frame : frames) EXPECT_FALSE(ParseCommandFrame(frame)) << frame;
}

TEST(CommandFrameTest, RefusesWellFormedFramesWithBadFields) {
  // Correct checksums, so only the fields are at fault.
  auto withChecksum = [](const std::string& body) {
    unsigned sum = 0;
    // XOR of the characters: "01RD" gives 01 ^ 16 = 17 in hex. It stays below 256, so two digits
    // and the terminator fill the buffer.
    for (char c : body) sum ^= static_cast<unsigned char>(c);
    char digits[3];
    std::snprintf(digits, sizeof digits, "%02X", sum);
    return "@" + body + digits + "\r";
  };
  // Must pass, or the refusals below could come from a bad helper.
  EXPECT_TRUE(ParseCommandFrame(withChecksum("01RE000C02")));
  EXPECT_FALSE(ParseCommandFrame(withChecksum("01RE000C03")));  // width 3
  EXPECT_FALSE(ParseCommandFrame(withChecksum("01RE000C00")));  // width 0
  EXPECT_FALSE(ParseCommandFrame(withChecksum("01RE000C2")));
  EXPECT_FALSE(ParseCommandFrame(withChecksum("01RD00")));
  EXPECT_FALSE(ParseCommandFrame(withChecksum("01W3000C00")));
  // A four-digit W4 payload is accepted only as 0000.
  EXPECT_FALSE(ParseCommandFrame(withChecksum("01W4001E4000")));
  EXPECT_FALSE(ParseCommandFrame(withChecksum("0aRD")));
  EXPECT_FALSE(ParseCommandFrame(withChecksum("01rd")));
}

// With no data the checksum still covers device and letters: "01W2" gives 64.
TEST(CommandFrameTest, BuildsRepliesAsInstrumentsFrameThem) {
  EXPECT_EQ(BuildReply(1, "RE", "2C01"), "@01RE2C0166\r");
  EXPECT_EQ(BuildReply(1, "W2", ""), "@01W264\r");
  EXPECT_EQ(BuildReply(2, "RE", "3200"), "@02RE320014\r");
}

}  // namespace
}  // namespace sim
