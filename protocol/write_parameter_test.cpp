/*
 * Checks the parameter write at two levels. The frame table calls BuildWriteFrame directly and
 * compares whole frames; the other tests run WriteParameter against the scripted host_ and then
 * look at what it recorded: frames, reports and the state of the port. Tests that run several
 * cases reset host_ before each one, so that records of one case do not count in the next.
 */
#include "protocol/write_parameter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "protocol/command_test_support.h"

namespace {

// A type of its own, so that EXPECT_THROW is met only by the exception the test itself throws.
struct PortFault {};

class WriteParameterTest : public CommandTest {
 protected:
  static ChannelRequest WriteRequest(int deviceNumber, int channelNumber,
                                     const std::string& valueText) {
    return Request(ParameterRequestCode, deviceNumber, channelNumber, valueText, 1);
  }
};

TEST_F(WriteParameterTest, BuildsTheFrameOfEachWidth) {
  struct Case {
    int device;
    int channel;
    std::string valueText;
    std::string frame;
  };
  // The first four rows spell out their checksum, so they hold without FakeHost::Frame: it is the
  // XOR of the characters between "@" and the checksum, 6D for 01W1000AC8. Channel 1010 is width 1
  // and address 10, hence 000A; 4999 reaches the highest address, 999 = 03E7. The text
  // -99999999999 is held at INT_MIN, whose magnitude 80000000 has 0 in its low 16 bits, so only
  // the sign remains: 8000, on the wire 0080.
  const Case cases[] = {
      {1, 1010, "200", "@01W1000AC86D\r"},
      {1, 2020, "300", "@01W200142C0111\r"},
      {1, 2020, "-300", "@01W200142C8119\r"},
      {1, 4030, "300", "@01W4001E0996000010\r"},
      // Integer widths read the text as atoi does.
      {1, 1010, "12.7", FakeHost::Frame("01W1000A0C")},
      {1, 2020, "12.7", FakeHost::Frame("01W200140C00")},
      {1, 1010, " +7x", FakeHost::Frame("01W1000A07")},
      {1, 1010, "abc", FakeHost::Frame("01W1000A00")},
      {1, 2020, "abc", FakeHost::Frame("01W200140000")},
      {1, 1010, "", FakeHost::Frame("01W1000A00")},
      // No range check: the low 8 bits, the low 16 bits of the magnitude.
      {1, 1010, "300", FakeHost::Frame("01W1000A2C")},
      {1, 1010, "-1", FakeHost::Frame("01W1000AFF")},
      {1, 2020, "40000", FakeHost::Frame("01W20014409C")},
      // Beyond the 32-bit range the reading is held at the limit.
      {1, 1010, "99999999999", FakeHost::Frame("01W1000AFF")},
      {1, 2020, "-99999999999", FakeHost::Frame("01W200140080")},
      // Width 4 reads the text as atof does; what cannot be encoded is the field 0000.
      {1, 4030, "0.1", FakeHost::Frame("01W4001E43CCCCCC")},
      {1, 4030, "-0.75e0", FakeHost::Frame("01W4001E80C00000")},
      {1, 4030, "abc", FakeHost::Frame("01W4001E0000")},
      {1, 4030, "1e400", FakeHost::Frame("01W4001E0000")},
      {1, 4030, "nan", FakeHost::Frame("01W4001E0000")},
      {0, 4999, "1", FakeHost::Frame("00W403E701800000")},
  };
  for (const Case& c : cases) {
    CString frame;
    CString failure;
    ASSERT_TRUE(BuildWriteFrame(WriteRequest(c.device, c.channel, c.valueText), frame, failure))
        << c.channel << " '" << c.valueText << "'";
    EXPECT_EQ(BytesOf(frame), c.frame) << c.channel << " '" << c.valueText << "'";
    // A successful build must not touch the failure text.
    EXPECT_TRUE(failure.IsEmpty());
  }
}

TEST_F(WriteParameterTest, ChecksLengthThenDeviceThenWidthAndSendsNothingOnFailure) {
  struct Case {
    int device;
    int channel;
    const char* failureHex;
  };
  // Rows with two faults fix the order of the checks: 300/123 is wrong in device and length and
  // reports the length, 300/3010 is wrong in device and width and reports the device. Device -1
  // fails because as unsigned it lies far above 255. Channel -123 has four characters, so it is
  // refused for its width digit, the minus sign.
  const Case cases[] = {
      {300, 123, DigitCountHex},    {1, 12345, DigitCountHex},   {1, 3010, WidthDigitHex},
      {300, 3010, DeviceNumberHex}, {-1, 2020, DeviceNumberHex}, {1, -123, WidthDigitHex},
      {1, 5010, WidthDigitHex},     {1, 9999, WidthDigitHex},
  };
  for (const Case& c : cases) {
    host_.Reset();
    SCOPED_TRACE(testing::Message() << c.device << "/" << c.channel);
    EXPECT_FALSE(WriteParameter(services_, WriteRequest(c.device, c.channel, "1")));
    EXPECT_EQ(ReportsHex(), std::vector<std::string>{ReportHex("", c.failureHex)});
    // The port is not even asked for, so a refused request cannot hold up other users of it.
    EXPECT_EQ(host_.CallCount(HostService::LockPort), 0);
  }
}

TEST_F(WriteParameterTest, AnyReplyWithACorrectChecksumMakesTheWriteSucceed) {
  // A reply need not name the command, the device or the channel; "anything at all" counts as
  // success once its checksum fits.
  for (const std::string& reply :
       {FakeHost::Frame("01W2"), FakeHost::Frame("anything at all"), std::string("00")}) {
    host_.Reset();
    host_.QueueReply(reply);
    EXPECT_TRUE(WriteParameter(services_, WriteRequest(1, 2020, "300"))) << reply;
    EXPECT_EQ(host_.Frames(), std::vector<std::string>{"@01W200142C0111\r"});
    EXPECT_TRUE(host_.Reports().empty());
    EXPECT_FALSE(host_.PortHeld(7));
  }
  // The bank keeps what was written.
  host_.Reset();
  EXPECT_TRUE(WriteParameter(services_, WriteRequest(1, 2020, "-300")));
  // 0x14 is address 20 of channel 2020. The bank holds the field as it travelled, low byte first:
  // -300 is 812C in value order, so 2C81.
  EXPECT_EQ(host_.Parameter(1, 0x14), "2C81");
}

TEST_F(WriteParameterTest, EachFailureAfterTheFrameIsReportedOnceWithItsTitle) {
  struct Case {
    const char* situation;
    std::string reply;  // scripted; "refuse" refuses the port
    const char* titleHex;
    const char* failureHex;
  };
  // A refused port is reported without a title, the two later failures with the title of the write
  // command. The last reply is wrong only in its checksum: 01W2 would need 64, not 00.
  const Case cases[] = {
      {"port refused", "refuse", "", PortTimeoutHex},
      {"nothing arrived", "", WriteParameterTitleHex, EmptyReplyHex},
      {"bad checksum", "@01W200\r", WriteParameterTitleHex, ChecksumHex},
  };
  for (const Case& c : cases) {
    // This must also drop the refusing handler of the first row, since the later rows need the
    // port to get as far as a reply.
    host_.Reset();
    SCOPED_TRACE(c.situation);
    if (c.reply == "refuse") {
      host_.OnLockPort([](int, int, int) { return 0; });
    } else {
      host_.QueueReply(c.reply);
    }
    EXPECT_FALSE(WriteParameter(services_, WriteRequest(1, 2020, "300")));
    EXPECT_EQ(ReportsHex(), std::vector<std::string>{ReportHex(c.titleHex, c.failureHex)});
  }
}

TEST_F(WriteParameterTest, AnExceptionFromTheExchangeIsNotReported) {
  // The fault comes from the read, while the port is in use, so the last check shows that the port
  // is given back as the exception passes through.
  host_.OnReadPortUntil([](int, int, CString*) { throw PortFault{}; });
  EXPECT_THROW(WriteParameter(services_, WriteRequest(1, 2020, "300")), PortFault);
  EXPECT_TRUE(host_.Reports().empty());
  EXPECT_FALSE(host_.PortHeld(7));
}

}  // namespace
