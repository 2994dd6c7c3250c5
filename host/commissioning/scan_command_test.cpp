#include "host/commissioning/scan_command.h"

#include <gtest/gtest.h>

#include "host/base/text_encoding.h"
#include "tests/module_texts_hex.h"

namespace {

// The module's GBK bytes of a text written out in hex.
std::string GbkOfHex(const std::string& hex) {
  std::string bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  }
  return bytes;
}

// Device 1's RD reply (36 bytes, addresses 5 to 40) and device 3's (8 bytes).
const char Device1Reply[] =
    "@01RD002C01000005AC000000000000000000000000000000000000000000000000000000000060\r";
const char Device3Reply[] = "@03RD00D204000000000067\r";

ModuleAnswer Value(double value) {
  ModuleAnswer answer;
  answer.Delivered = true;
  answer.Data.Values.push_back(DeliveredValue{1, 500, 1005, value});
  return answer;
}

ModuleAnswer Failure(const std::string& titleHex, const char* textHex) {
  ModuleAnswer answer;
  answer.Failure = GbkOfHex(titleHex + textHex + ChannelNameLabelHex) + "device 1 channel 1005";
  return answer;
}

TEST(ScanCommandTest, ValueBlockLengthIsTheReplyBetweenItsHeadAndItsChecksum) {
  EXPECT_EQ(ValueBlockBytes(Device1Reply), 36);
  EXPECT_EQ(ValueBlockBytes(Device3Reply), 8);
  EXPECT_EQ(ValueBlockBytes("@05RD12\r"), 0);  // a reply without data
  EXPECT_EQ(ValueBlockBytes("@05R\r"), 0);     // shorter than any frame
  EXPECT_EQ(ValueBlockBytes(""), 0);
}

// Only an empty reply is a silent device number; every other answer is a device there.
TEST(ScanCommandTest, ADeviceAnswersWithAValueOrAnyFailureButAnEmptyReply) {
  const std::string readValues = ReadValuesTitleHex;
  struct Case {
    const char* What;
    ModuleAnswer Answer;
    std::string Reply;
    bool Found;
    int BlockBytes;
    bool WithText;
  };
  const Case cases[] = {
      {"a value", Value(0), Device1Reply, true, 36, false},
      {"silence", Failure(readValues, EmptyReplyHex), "", false, -1, false},
      {"a bad checksum", Failure(readValues, ChecksumHex), "@01RD18\r", true, -1, true},
      // Accepted, but the block ends before address 5.
      {"no byte at address 5", Failure("", ValueNotInReplyHex), "@05RD12\r", true, 0, true},
      // Only the read-values title marks a silent device: the same words after another
      // title come from something else, which answered.
      {"another command's empty reply", Failure(ReadParameterTitleHex, EmptyReplyHex), "", true, -1,
       true},
  };
  for (const Case& c : cases) {
    std::optional<FoundDevice> found = JudgeScanAnswer(7, c.Answer, c.Reply);
    ASSERT_EQ(found.has_value(), c.Found) << c.What;
    if (!found) continue;
    EXPECT_EQ(found->Device, 7) << c.What;
    EXPECT_EQ(found->BlockBytes, c.BlockBytes) << c.What;
    EXPECT_EQ(found->FailureUtf8.empty(), !c.WithText) << c.What;
    if (c.WithText) {
      EXPECT_EQ(found->FailureUtf8, GbkToUtf8(c.Answer.Failure.Gbk())) << c.What;
    }
  }
}

}  // namespace
