/*
 * Checks the RE command on three levels: the frame that is built, the decoding of a reply, and
 * ReadParameter as a whole against a scripted host. The whole-path tests go through Serve, which
 * gives each request a new data object and expects one value in it on success and none on failure.
 * The host records calls, frames and reports; the tests that loop over whole requests reset it for
 * each case, so that every count belongs to one request.
 */
#include "protocol/read_parameter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "protocol/command_test_support.h"
#include "protocol/value_codec.h"

namespace {

// A type of the test's own, so EXPECT_THROW can match only what the port hook threw.
struct PortFault {};

class ReadParameterTest : public CommandTest {
 protected:
  static ChannelRequest ParameterRequest(int deviceNumber, int channelNumber) {
    return Request(ParameterRequestCode, deviceNumber, channelNumber);
  }

  // Serves one request; on success `value` receives the value added, and the data object
  // must hold exactly that one value (none on failure).
  bool Serve(const ChannelRequest& request, double* value = nullptr) {
    CRawData data;
    const bool served = ReadParameter(services_, data, request);
    EXPECT_EQ(data.Values.GetSize(), served ? 1 : 0);
    // The size is tested again because EXPECT_EQ does not stop the function: without this, a wrong
    // count would go on to read an element that may not exist.
    if (served && data.Values.GetSize() == 1) {
      const auto* added = static_cast<const CRawDataValues*>(data.Values.GetAt(0));
      EXPECT_EQ(added->DeviceNumber, request.DeviceNumber);
      EXPECT_EQ(added->RequestCode, ParameterRequestCode);
      EXPECT_EQ(added->ChannelNumber, request.ChannelNumber);
      if (value != nullptr) *value = added->Value;
    }
    return served;
  }
};

TEST_F(ReadParameterTest, TheFrameNamesAddressAndWidthAsTheyStand) {
  struct Case {
    int device;
    int channel;
    std::string frame;
  };
  const Case cases[] = {
      {3, 2012, "@03RE000C0265\r"},
      {1, 1005, "@01RE00050112\r"},
      {1, 4999, "@01RE03E70463\r"},
      {1, 2020, "@01RE00140211\r"},
      {1, 3010, FakeHost::Frame("01RE000A03")},  // the width digit is not checked here
      {1, -123, FakeHost::Frame("01RE007B00")},  // a minus sign reads as width 0
      {255, 1000, FakeHost::Frame("FFRE000001")},
  };
  // Channel -123 passes the length check because its text has four characters, sign included; its
  // address 123 is sent as 007B.
  for (const Case& c : cases) {
    CString frame;
    CString failure;
    ASSERT_TRUE(BuildReadParameterFrame(ParameterRequest(c.device, c.channel), frame, failure));
    EXPECT_EQ(BytesOf(frame), c.frame) << c.device << "/" << c.channel;
    EXPECT_EQ(frame.GetLength(), 14);
  }
}

TEST_F(ReadParameterTest, ChecksTheChannelNumberFirstAndReportsOnceWithoutTouchingThePort) {
  struct Case {
    int device;
    int channel;
    const char* failureHex;
  };
  // 300/123 breaks both rules and must give the digit-count failure; this row pins the order of
  // the checks.
  const Case cases[] = {
      {300, 123, DigitCountHex},    {1, 12345, DigitCountHex},   {1, 0, DigitCountHex},
      {300, 2012, DeviceNumberHex}, {-1, 2012, DeviceNumberHex}, {256, 3010, DeviceNumberHex},
  };
  for (const Case& c : cases) {
    host_.Reset();
    SCOPED_TRACE(testing::Message() << c.device << "/" << c.channel);
    EXPECT_FALSE(Serve(ParameterRequest(c.device, c.channel)));
    EXPECT_EQ(ReportsHex(), std::vector<std::string>{ReportHex("", c.failureHex)});
    EXPECT_EQ(host_.CallCount(HostService::LockPort), 0);
  }
}

TEST_F(ReadParameterTest, TheValueAlwaysStartsAtIndexFive) {
  // 12 characters in all: "@01RE", 2C01, checksum, CR.
  const CString reply = TextOf(FakeHost::Frame("01RE2C01"));
  struct Case {
    int channel;
    bool found;
    double value;
  };
  // From index 5 on, 7 of the 12 characters remain. Width 1 reads 2C = 44; width 2 reads 2C01 low
  // byte first, 0x012C = 300.
  const Case cases[] = {
      {2012, true, 300},      {1012, true, 44},
      {2999, true, 300},       // the address plays no part
      {4012, false, NoValue},  // too short for 8 characters
      {3010, false, NoValue}, {-123, false, NoValue},
  };
  for (const Case& c : cases) {
    double value = -1;
    EXPECT_EQ(ParseReadParameterReply(c.channel, reply, value), c.found) << c.channel;
    // Compared on failure too: the parser then hands out NoValue, so the caller's earlier number
    // does not survive a failed call.
    EXPECT_EQ(value, c.value) << c.channel;
  }
  double value = 0;
  EXPECT_TRUE(ParseReadParameterReply(4012, TextOf(FakeHost::Frame("01RE09960000")), value));
  EXPECT_EQ(value, 300.0);
}

TEST_F(ReadParameterTest, ReadsAParameterInOneExchange) {
  // 2C81 is 0x812C in wire order: the sign bit is set and the magnitude is 0x012C = 300, hence
  // -300.
  host_.SetParameter(3, 12, "2C81");
  double value = 0;
  ASSERT_TRUE(Serve(ParameterRequest(3, 2012), &value));
  EXPECT_EQ(value, -300.0);
  EXPECT_EQ(host_.Frames(), std::vector<std::string>{"@03RE000C0265\r"});
  // One call takes the port and one gives it back.
  EXPECT_EQ(host_.CallCount(HostService::LockPort), 2);
  EXPECT_TRUE(host_.Reports().empty());
}

TEST_F(ReadParameterTest, EachFailureAfterTheFrameIsReportedOnceWithItsTitle) {
  struct Case {
    const char* situation;
    int channel;
    std::string reply;  // scripted; "refuse" refuses the port
    const char* titleHex;
    const char* failureHex;
  };
  // The title tells the stages apart: failures found while exchanging carry the command's title,
  // while a refused port and a value missing from a valid reply are reported without one.
  const Case cases[] = {
      {"port refused", 2012, "refuse", "", PortTimeoutHex},
      {"nothing arrived", 2012, "", ReadParameterTitleHex, EmptyReplyHex},
      {"bad checksum", 2012, "@01RE2C0167\r", ReadParameterTitleHex, ChecksumHex},
      // The frame of width 3 is sent; a reply that passes the check still holds no value.
      {"width 3", 3010, FakeHost::Frame("01RE2C012C01"), "", ParameterNotInReplyHex},
      {"reply too short", 4012, FakeHost::Frame("01RE2C01"), "", ParameterNotInReplyHex},
  };
  for (const Case& c : cases) {
    host_.Reset();
    SCOPED_TRACE(c.situation);
    if (c.reply == "refuse") {
      // A lock result of 0 means the port was not obtained, so no frame may go out.
      host_.OnLockPort([](int, int, int) { return 0; });
    } else {
      host_.QueueReply(c.reply);
    }
    EXPECT_FALSE(Serve(ParameterRequest(1, c.channel)));
    EXPECT_EQ(ReportsHex(), std::vector<std::string>{ReportHex(c.titleHex, c.failureHex)});
    EXPECT_EQ(Exchanges(), c.reply == "refuse" ? 0 : 1);
  }
}

TEST_F(ReadParameterTest, AnExceptionFromTheExchangeIsNotReported) {
  // The port is already locked when the write throws, so the PortHeld check below shows that the
  // lock is released while the exception passes through.
  host_.OnWritePort([](int, const CString*, int) { throw PortFault{}; });
  CRawData data;
  EXPECT_THROW(ReadParameter(services_, data, ParameterRequest(1, 2012)), PortFault);
  EXPECT_TRUE(host_.Reports().empty());
  EXPECT_EQ(data.Values.GetSize(), 0);
  EXPECT_FALSE(host_.PortHeld(7));
}

}  // namespace
