#include "host/commissioning/frame_text.h"

#include <gtest/gtest.h>

#include "host/base/host_failure.h"

namespace {

// Device 1's RD reply (36 bytes, addresses 5 to 40) and device 3's (8 bytes), as the
// instruments send them.
const char Device1Reply[] =
    "@01RD002C01000005AC000000000000000000000000000000000000000000000000000000000060\r";
const char Device3Reply[] = "@03RD00D204000000000067\r";

ExitStatus StatusOf(void (*call)(const std::string&), const std::string& text) {
  try {
    call(text);
  } catch (const HostFailure& failure) {
    return failure.Status();
  }
  return ExitStatus::Success;
}

// The frames of the protocol's own examples, with and without their "@".
TEST(FrameTextTest, ChecksumDigitsOfKnownFrames) {
  const struct {
    const char* Text;
    const char* Digits;
  } cases[] = {
      {"@01RD", "17"},        // the read-values frame of device 1
      {"01RD", "17"},         // the same body without its "@"
      {"@01RE000501", "12"},  // read the byte parameter at address 5
      {"@01W1000AC8", "6D"},  // write 200 to the byte parameter at address 10
      {"", "00"},             // no body at all
      {"@", "00"},
      {"@01RD002C01000005AC0000000000000000000000000000000000000000000000000000000000", "60"},
      {"@03RD00D2040000000000", "67"},
  };
  for (const auto& c : cases) EXPECT_EQ(ChecksumDigits(c.Text), c.Digits) << c.Text;
}

TEST(FrameTextTest, ACompletedFrameGetsItsChecksumAndCr) {
  EXPECT_EQ(CompletedFrame("@01RD"), "@01RD17\r");
  EXPECT_EQ(CompletedFrame("@01RE000501"), "@01RE00050112\r");
  // What would need --as-is is refused, not sent half right.
  for (const char* typed : {"01RD", "", "@01RD\r", "@01RD\t", "@01RD\xC3\xA9"}) {
    EXPECT_EQ(StatusOf([](const std::string& t) { CompletedFrame(t); }, typed), ExitStatus::BadUse)
        << typed;
  }
}

TEST(FrameTextTest, AsIsFramesReadTheirEscapesAndRefuseBadOnes) {
  const struct {
    const char* Typed;
    std::string Bytes;  // empty: refused as bad use
  } cases[] = {
      {"@01RD17\\r", "@01RD17\r"},
      {"@01RD18\\r", "@01RD18\r"},   // a wrong checksum goes out as given
      {"\\x40\\x0d\\x0A", "@\r\n"},  // either case of hex digits
      {"\\x00@", std::string("\0@", 2)},
      {"a\\\\b\\n", "a\\b\n"},
      {"no escape", "no escape"},
      {"\\q", ""},    // an unknown escape
      {"\\R", ""},    // escapes are lower case
      {"\\x4", ""},   // one hex digit
      {"\\xG0", ""},  // not a hex digit
      {"@01\\", ""},  // a lone backslash at the end
      {"", ""},       // nothing to send
  };
  for (const auto& c : cases) {
    if (c.Bytes.empty()) {
      EXPECT_EQ(StatusOf([](const std::string& t) { AsIsFrame(t); }, c.Typed), ExitStatus::BadUse)
          << c.Typed;
    } else {
      EXPECT_EQ(AsIsFrame(c.Typed), c.Bytes) << c.Typed;
    }
  }
}

// The module's rule: body without the first character and the last three, checksum the
// two characters ahead of the last, short replies against an empty body.
TEST(FrameTextTest, ReplyChecksumIsJudgedAsTheModuleJudgesIt) {
  const struct {
    std::string Reply;
    const char* Received;
    bool Correct;
  } cases[] = {
      {Device1Reply, "60", true},
      {Device3Reply, "67", true},
      {"@01RD002C01000005AC000000000000000000000000000000000000000000000000000000000061\r", "61",
       false},
      {"@01RE081E\r", "1E", true},
      {"@01RE081e\r", "1e", false},  // the same checksum in lower case: only exact text counts
      {"@0ARE0C15\r", "15", true},
      {"@01RD0017", "01", false},  // no terminator: everything shifts by one
      {"@00\r", "00", true},       // four characters: an empty body
      {"000", "00", true},         // three: the first two stand as the checksum
      {"00", "00", true},          // two
      {"0", "0", false},           // one never passes
  };
  for (const auto& c : cases) {
    const ReplyChecksum checksum = CheckReplyChecksum(c.Reply);
    EXPECT_EQ(checksum.Received, c.Received) << c.Reply;
    EXPECT_EQ(checksum.Correct(), c.Correct) << c.Reply;
  }
}

TEST(FrameTextTest, FieldsOfReadReplies) {
  std::optional<ReplyFields> rd = ReadReplyFields(Device1Reply, "@01RD17\r");
  ASSERT_TRUE(rd);
  EXPECT_EQ(rd->Device, "01");
  EXPECT_EQ(rd->Letters, "RD");
  ASSERT_TRUE(rd->Block);
  ASSERT_EQ(rd->Block->size(), 36u);
  EXPECT_EQ(rd->Block->substr(0, 3), std::string("\x00\x2C\x01", 3));  // addresses 5, 6, 7
  EXPECT_EQ(static_cast<unsigned char>((*rd->Block)[6]), 0xACu);       // address 11

  // An RE reply is read in the width its frame asked for; without one, by its length.
  const struct {
    const char* Reply;
    const char* Sent;
    int Width;
    double Value;
  } parameters[] = {
      {"@01RE0C65\r", "@01RE00050112\r", 1, 12},
      {"@01RE2C0166\r", "@01RE00060212\r", 2, 300},      // a signed word, low byte first
      {"@01RE2C0166\r", "@01RD17\r", 2, 300},            // the width from the data's length
      {"@01RE0996000010\r", "@01RE0008041A\r", 4, 300},  // a packed float
  };
  for (const auto& p : parameters) {
    std::optional<ReplyFields> re = ReadReplyFields(p.Reply, p.Sent);
    ASSERT_TRUE(re) << p.Reply;
    EXPECT_EQ(re->Letters, "RE");
    EXPECT_EQ(re->Width, p.Width) << p.Reply;
    ASSERT_TRUE(re->Value) << p.Reply;
    EXPECT_EQ(*re->Value, p.Value) << p.Reply;
  }

  EXPECT_FALSE(ReadReplyFields("@01W167\r", "@01W1000AC86D\r"));  // a write has no fields
  EXPECT_FALSE(ReadReplyFields("@01RD\r", "@01RD17\r"));          // too short for a frame
  std::optional<ReplyFields> odd = ReadReplyFields("@01RD0A157\r", "@01RD17\r");
  ASSERT_TRUE(odd);
  EXPECT_FALSE(odd->Block);  // three digits are no whole bytes
  std::optional<ReplyFields> wrongWidth = ReadReplyFields("@01RE0C65\r", "@01RE00060212\r");
  ASSERT_TRUE(wrongWidth);
  EXPECT_FALSE(wrongWidth->Value);  // a word asked, a byte given
}

}  // namespace
