#include "protocol/read_values.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "protocol/command_test_support.h"
#include "protocol/reply_cache.h"
#include "protocol/value_codec.h"

namespace {

struct PortFault {};

class ReadValuesTest : public CommandTest {
 protected:
  void SetUp() override {
    CommandTest::SetUp();
    // Device 1 answers with 1E2C01FF from index 5: addresses 5 to 8.
    host_.SetValueBlock(1, "1E2C01FF");
  }

  static ChannelRequest ValueRequest(int deviceNumber, int channelNumber) {
    return Request(ValueRequestCode, deviceNumber, channelNumber);
  }

  // Serves one request with the fixture's cache. On success `value` receives the value
  // added; the data object must hold exactly one value then, none otherwise.
  bool Serve(const ChannelRequest& request, double* value = nullptr) {
    CRawData data;
    const bool served = ReadValues(services_, data, request, cache_.ReplyCacheFlags,
                                   ReplyCacheSlotFor(cache_, request.DeviceNumber));
    EXPECT_EQ(data.Values.GetSize(), served ? 1 : 0);
    if (served && data.Values.GetSize() == 1) {
      const auto* added = static_cast<const CRawDataValues*>(data.Values.GetAt(0));
      EXPECT_EQ(added->DeviceNumber, request.DeviceNumber);
      EXPECT_EQ(added->RequestCode, request.RequestCode);
      EXPECT_EQ(added->ChannelNumber, request.ChannelNumber);
      if (value != nullptr) *value = added->Value;
    }
    return served;
  }

  bool Stored(int deviceNumber) const { return cache_.ReplyCacheFlags[deviceNumber] != 0; }

  ReplyCache cache_;
};

TEST_F(ReadValuesTest, TheFrameDependsOnTheDeviceNumberOnly) {
  struct Case {
    int device;
    int channel;
    std::string frame;
  };
  const Case cases[] = {
      {1, 2006, "@01RD17\r"},
      {255, 1005, "@FFRD16\r"},
      {0, 4999, FakeHost::Frame("00RD")},
      {1, -123, "@01RD17\r"},
  };
  for (const Case& c : cases) {
    CString frame;
    CString failure;
    ASSERT_TRUE(BuildReadValuesFrame(ValueRequest(c.device, c.channel), frame, failure));
    EXPECT_EQ(BytesOf(frame), c.frame) << c.device << "/" << c.channel;
    EXPECT_TRUE(failure.IsEmpty());
  }
}

TEST_F(ReadValuesTest, ChecksTheDeviceNumberFirstAndReportsOnceWithoutTouchingThePort) {
  struct Case {
    int device;
    int channel;
    const char* failureHex;
  };
  const Case cases[] = {
      {300, 123, DeviceNumberHex}, {256, 2006, DeviceNumberHex}, {-1, 2006, DeviceNumberHex},
      {1, 123, DigitCountHex},     {1, 12345, DigitCountHex},    {1, 5, DigitCountHex},
  };
  for (const Case& c : cases) {
    host_.Reset();
    SCOPED_TRACE(testing::Message() << c.device << "/" << c.channel);
    EXPECT_FALSE(Serve(ValueRequest(c.device, c.channel)));
    EXPECT_EQ(ReportsHex(), std::vector<std::string>{ReportHex("", c.failureHex)});
    EXPECT_EQ(host_.CallCount(HostService::LockPort), 0);
    EXPECT_FALSE(Stored(1));
  }
}

TEST_F(ReadValuesTest, OneValueRequestTravelsTheWholeRoad) {
  double value = 0;
  ASSERT_TRUE(Serve(ValueRequest(1, 2006), &value));
  EXPECT_EQ(value, 300.0);  // 2C01 in wire order from index 7
  EXPECT_EQ(host_.CallNames(),
            (std::vector<std::string>{"LockPort(7,1)", "PreparePort(7)", "WritePort(7)",
                                      "ReadPortUntil(7,13)", "LockPort(7,0)"}));
  EXPECT_EQ(host_.Frames(), std::vector<std::string>{"@01RD17\r"});
  EXPECT_TRUE(Stored(1));
  EXPECT_EQ(BytesOf(cache_.ReplyCacheSlots[1].Reply()), FakeHost::Frame("01RD1E2C01FF"));
  EXPECT_TRUE(host_.Reports().empty());
}

// The reply 1E2C01FF serves every channel of device 1 after one exchange; a channel that
// is not in it fails alone and leaves the stored reply to the others.
TEST_F(ReadValuesTest, ChannelsOfOneDeviceShareOneExchange) {
  struct Case {
    int channel;
    bool found;
    double value;
  };
  const Case cases[] = {
      {1005, true, 30},  {1004, false, 0},  // start 3
      {2006, true, 300}, {1009, false, 0},  // beyond the data
      {1008, true, 255}, {3005, false, 0},  // width 3
      {1007, true, 1},
  };
  int failures = 0;
  for (const Case& c : cases) {
    double value = 0;
    EXPECT_EQ(Serve(ValueRequest(1, c.channel), &value), c.found) << c.channel;
    if (c.found) {
      EXPECT_EQ(value, c.value) << c.channel;
    }
    if (!c.found) ++failures;
    EXPECT_EQ(static_cast<int>(host_.Reports().size()), failures) << c.channel;
    if (!c.found) {
      EXPECT_EQ(ReportsHex().back(), ReportHex("", ValueNotInReplyHex)) << c.channel;
    }
  }
  EXPECT_EQ(Exchanges(), 1);
  // The later requests were served from the stored reply without even locking the port.
  EXPECT_EQ(host_.CallCount(HostService::LockPort), 2);
  EXPECT_EQ(host_.CallCount(HostService::PreparePort), 1);
  EXPECT_TRUE(Stored(1));

  // Another device needs an exchange of its own.
  host_.SetValueBlock(2, "0102");
  double value = 0;
  EXPECT_TRUE(Serve(ValueRequest(2, 2005), &value));
  EXPECT_EQ(value, 0x0201);
  EXPECT_EQ(host_.Frames().back(), "@02RD14\r");
  EXPECT_EQ(Exchanges(), 2);
  EXPECT_TRUE(Stored(1) && Stored(2));
}

TEST_F(ReadValuesTest, AFailedExchangeStoresNothingSoTheNextRequestAsksAgain) {
  struct Case {
    const char* situation;
    const char* titleHex;
    const char* failureHex;
  };
  const Case cases[] = {
      {"port refused", "", PortTimeoutHex},
      {"nothing arrived", ReadValuesTitleHex, EmptyReplyHex},
      {"bad checksum", ReadValuesTitleHex, ChecksumHex},
      {"checksum in lower case", ReadValuesTitleHex, ChecksumHex},
  };
  for (const Case& c : cases) {
    host_.Reset();
    host_.SetValueBlock(1, "1E2C01FF");
    ClearReplyCache(cache_);
    const std::string situation = c.situation;
    if (situation == "port refused") {
      auto acquires = std::make_shared<int>(0);
      host_.OnLockPort([acquires](int port, int mode, int reserved) {
        if (mode == LockPortAcquire && (*acquires)++ == 0) return 0;
        return FakeHost::Instance().DefaultLockPort(port, mode, reserved);
      });
    } else if (situation == "nothing arrived") {
      host_.QueueReply("");
    } else if (situation == "bad checksum") {
      host_.QueueReply("@01RD1E2C01FF14\r");
    } else {
      host_.QueueReply("@01RD081f\r");
    }
    SCOPED_TRACE(situation);

    EXPECT_FALSE(Serve(ValueRequest(1, 2006)));
    EXPECT_EQ(ReportsHex(), std::vector<std::string>{ReportHex(c.titleHex, c.failureHex)});
    EXPECT_FALSE(Stored(1));

    double value = 0;
    EXPECT_TRUE(Serve(ValueRequest(1, 2006), &value));
    EXPECT_EQ(value, 300.0);
    EXPECT_EQ(host_.Frames().back(), "@01RD17\r");
    EXPECT_TRUE(Stored(1));
    EXPECT_EQ(host_.Reports().size(), 1u);
  }
}

// Before a reply is stored the frame builder refuses channel numbers of another length;
// afterwards they are read as they stand (123: width 1 at address 123) and fail only when
// no field is found there.
TEST_F(ReadValuesTest, ChannelNumbersAreCheckedOnlyWhenAFrameIsBuilt) {
  struct Case {
    int channel;
    bool replyStored;
    const char* failureHex;
    int exchanges;
  };
  const Case cases[] = {
      {123, false, DigitCountHex, 0},       {12345, false, DigitCountHex, 0},
      {123, true, ValueNotInReplyHex, 1},   {12345, true, ValueNotInReplyHex, 1},
      {-123, false, ValueNotInReplyHex, 1},  // sent, then unreadable: width digit 0
      {-123, true, ValueNotInReplyHex, 1},
  };
  for (const Case& c : cases) {
    host_.Reset();
    host_.SetValueBlock(1, "1E2C01FF");
    ClearReplyCache(cache_);
    SCOPED_TRACE(testing::Message() << c.channel << (c.replyStored ? " stored" : " not stored"));
    if (c.replyStored) {
      ASSERT_TRUE(Serve(ValueRequest(1, 1005)));
    }

    EXPECT_FALSE(Serve(ValueRequest(1, c.channel)));
    EXPECT_EQ(ReportsHex(), std::vector<std::string>{ReportHex("", c.failureHex)});
    EXPECT_EQ(Exchanges(), c.exchanges);
    EXPECT_EQ(Stored(1), c.exchanges == 1);
  }
}

// A reply longer than a 256-byte slot is kept whole: the request that received it and every
// later request of the device decode from all of it.
TEST_F(ReadValuesTest, AReplyLongerThan255CharactersServesTheWholeCycle) {
  std::string block;  // addresses 5 to 304, each holding its own low byte
  for (int address = 5; address <= 304; ++address) {
    char pair[3];
    std::snprintf(pair, sizeof pair, "%02X", address & 0xFF);
    block += pair;
  }
  host_.SetValueBlock(1, block);
  struct Case {
    int channel;
    bool found;
    double value;
  };
  const Case cases[] = {
      {1130, true, 130},     // index 255: already past a 256-byte slot's last character
      {2200, true, -18888},  // C8C9 in wire order: sign set, magnitude 49C8
      {123, true, 123},      // unchecked from the stored reply
      {1304, true, 304 & 0xFF}, {1305, false, 0}, {4005, true, DecodePackedFloat("05060708")},
  };
  for (const Case& c : cases) {
    double value = 0;
    EXPECT_EQ(Serve(ValueRequest(1, c.channel), &value), c.found) << c.channel;
    if (c.found) {
      EXPECT_EQ(value, c.value) << c.channel;
    }
  }
  EXPECT_EQ(Exchanges(), 1);
  EXPECT_EQ(cache_.ReplyCacheSlots[1].Reply().GetLength(), 1 + 4 + 600 + 3);
  EXPECT_EQ(host_.Reports().size(), 1u);
}

// A reply with a zero byte after "@01RD1E2C0": the request that asked the port decodes from
// the whole reply; later requests of the device read only the ten characters before the
// zero byte, whose last three end every field (address 5 still fits, address 6 does not).
TEST_F(ReadValuesTest, LaterRequestsReadTheStoredReplyUpToItsZeroByte) {
  const std::string reply = FakeHost::Frame(std::string("01RD1E2C0\0FFAB", 14));
  struct Step {
    int channel;
    double value;  // NoValue: the channel is not found
  };
  const std::vector<std::vector<Step>> cycles = {
      {{1005, 30}, {1006, NoValue}, {1008, NoValue}, {1005, 30}},
      {{1008, 255}, {1008, NoValue}, {1006, NoValue}},
  };
  for (const std::vector<Step>& cycle : cycles) {
    host_.Reset();
    ClearReplyCache(cache_);
    host_.QueueReply(reply);
    std::vector<std::string> expectedReports;
    for (const Step& step : cycle) {
      double value = NoValue;
      EXPECT_EQ(Serve(ValueRequest(1, step.channel), &value), step.value != NoValue)
          << step.channel;
      EXPECT_EQ(value, step.value) << step.channel;
      if (step.value == NoValue) expectedReports.push_back(ReportHex("", ValueNotInReplyHex));
    }
    EXPECT_EQ(ReportsHex(), expectedReports);
    EXPECT_EQ(Exchanges(), 1);
    EXPECT_EQ(BytesOf(cache_.ReplyCacheSlots[1].Reply()), reply);  // kept whole
  }
}

TEST_F(ReadValuesTest, ADeviceNumberOutsideTheCacheIsRefusedWithoutLookingAtIt) {
  // Exactly 256 flags on the heap, all set, and a slot with a valid reply: a look at either
  // for device 256 would be caught by the address sanitizer or would serve a value.
  std::vector<unsigned char> flags(ReplyCacheDeviceCount, 1);
  ReplyCacheSlot& slot = cache_.ReplyCacheSlots[1];
  StoreReply(cache_.ReplyCacheFlags, 1, slot, TextOf(FakeHost::Frame("01RD1E2C01FF")));
  for (int device : {256, -1, 1000}) {
    host_.Reset();
    CRawData data;
    EXPECT_FALSE(ReadValues(services_, data, ValueRequest(device, 2006), flags.data(), &slot));
    EXPECT_EQ(ReportsHex(), std::vector<std::string>{ReportHex("", DeviceNumberHex)}) << device;
    EXPECT_EQ(data.Values.GetSize(), 0);
    EXPECT_TRUE(host_.Calls().size() == 1u) << device;  // the report only
  }
}

TEST_F(ReadValuesTest, AnExceptionFromTheExchangeIsNotReportedAndStoresNothing) {
  host_.OnReadPortUntil([](int, int, CString*) { throw PortFault{}; });
  CRawData data;
  EXPECT_THROW(ReadValues(services_, data, ValueRequest(1, 2006), cache_.ReplyCacheFlags,
                          ReplyCacheSlotFor(cache_, 1)),
               PortFault);
  EXPECT_TRUE(host_.Reports().empty());
  EXPECT_FALSE(Stored(1));
  EXPECT_EQ(data.Values.GetSize(), 0);
  EXPECT_FALSE(host_.PortHeld(7));
}

TEST(ParseReadValuesReplyTest, FindsAddressAAtIndex2AMinus5) {
  const CString reply = TextOf(FakeHost::Frame("01RD1E2C01FF"));
  struct Case {
    int channel;
    bool found;
    double value;
  };
  const Case cases[] = {
      {1005, true, 30},       {2006, true, 300},      {1008, true, 255},
      {2005, true, 0x2C1E},   {1004, false, NoValue}, {1009, false, NoValue},
      {3005, false, NoValue}, {99, false, NoValue},  // width digit 9
      {6, false, NoValue},                           // width digit 6 at address 6
      {0, false, NoValue},
  };
  for (const Case& c : cases) {
    double value = -1;
    EXPECT_EQ(ParseReadValuesReply(c.channel, reply, value), c.found) << c.channel;
    EXPECT_EQ(value, c.value) << c.channel;
  }
}

}  // namespace
