// DoRead serving parameter requests (the parameter phase), through the exports.
#include <gtest/gtest.h>

#include "platform/classlib/allocation_watch.h"
#include "tests/module_fixture.h"

namespace {

// Every test starts with the module already connected to the fake host, so a body can queue
// requests at once and then compare what the host recorded.
class ParameterCycle : public ModuleTest {
 protected:
  void SetUp() override {
    ModuleTest::SetUp();
    StartWithFakeHost();
  }
};

// The host calls of one command on port 7, in order. Lock mode 1 takes the port and 0 gives it
// back; 13 is the carriage return that ends a reply.
const std::vector<std::string> OneExchange = {"LockPort(7,1)", "PreparePort(7)", "WritePort(7)",
                                              "ReadPortUntil(7,13)", "LockPort(7,0)"};

// Keeps order and repeats, so a list with two exchanges also pins what happens between them.
std::vector<std::string> Joined(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> joined;
  for (const std::vector<std::string>& part : parts)
    joined.insert(joined.end(), part.begin(), part.end());
  return joined;
}

TEST_F(ParameterCycle, AReadIsOneExchangeAndOneDelivery) {
  // The bytes are low byte first: 2C 01 is 0x012C, which is 300. Address 20 belongs to channel
  // 2020, whose first digit 2 is the width and whose last three are the address.
  Host().SetParameter(1, 20, "2C01");
  AppendParameter(7, 5, 1, 2020, 0, "");
  EXPECT_EQ(DoRead(7), 1);
  // Address 20 is 0014 in hex and 02 is the width; the closing 11 is the XOR of the characters
  // from 01 to 02.
  EXPECT_EQ(Host().Frames(), (std::vector<std::string>{"@01RE00140211\r"}));
  // The time stamp is taken before the port is locked, not when the reply arrives.
  EXPECT_EQ(Host().CallNames(), Joined({{"GetTime"}, OneExchange, {"DeliverData"}}));
  const std::vector<DeliveredSample> samples = Host().DeliveredSamples();
  // ASSERT rather than EXPECT, because the lines below index the first element.
  ASSERT_EQ(samples.size(), 1u);
  EXPECT_EQ(samples[0].ChannelKey, 5);
  EXPECT_EQ(samples[0].Time, 1.0);
  ASSERT_EQ(samples[0].Values.size(), 1u);
  EXPECT_EQ(samples[0].Values[0].RequestCode, 300);
  EXPECT_EQ(samples[0].Values[0].ChannelNumber, 2020);
  EXPECT_EQ(samples[0].Values[0].DeviceNumber, 1);
  EXPECT_EQ(samples[0].Values[0].Value, 300.0);
}

TEST_F(ParameterCycle, AWriteIsReadBackInASecondExchange) {
  AppendParameter(7, 5, 1, 2020, 1, "300");
  EXPECT_EQ(DoRead(7), 1);
  // The write carries 300 as 2C01. The fake host stores it, so the RE frame that follows fetches
  // the same bytes.
  EXPECT_EQ(Host().Frames(), (std::vector<std::string>{"@01W200142C0111\r", "@01RE00140211\r"}));
  // Each exchange holds the port only for itself; the stamp falls between them.
  EXPECT_EQ(Host().CallNames(), Joined({OneExchange, {"GetTime"}, OneExchange, {"DeliverData"}}));
  const std::vector<DeliveredSample> samples = Host().DeliveredSamples();
  ASSERT_EQ(samples.size(), 1u);
  EXPECT_EQ(samples[0].ChannelKey, 5);
  ASSERT_EQ(samples[0].Values.size(), 1u);
  EXPECT_EQ(samples[0].Values[0].Value, 300.0) << "the value the instrument holds now";
  EXPECT_EQ(samples[0].Values[0].RequestCode, 300);
}

TEST_F(ParameterCycle, WithReadBackOffAWriteIsOneExchangeAndNothingDelivered) {
  // The argument 1 turns read-back off and 0 turns it on.
  ASSERT_EQ(SetParaReadBack(1), 1);
  AppendParameter(7, 5, 1, 2020, 1, "300");
  EXPECT_EQ(DoRead(7), 1);
  EXPECT_EQ(Host().Frames(), (std::vector<std::string>{"@01W200142C0111\r"}));
  EXPECT_EQ(Host().CallNames(), OneExchange) << "no data object, so no time stamp";
  EXPECT_TRUE(Host().Delivered().empty());
  // The write did reach the instrument, although no event tells the host so.
  EXPECT_EQ(Host().Parameter(1, 20), "2C01");
}

TEST_F(ParameterCycle, AFailedWriteIsNotReadAndTheNextRequestIsServed) {
  // One reply is queued, so it answers the first frame sent, which is the write of request 2.
  Host().QueueReply("@01W2FF\r");  // the checksum would be 64
  AppendParameter(7, 1, 1, 2012, 0, "");
  AppendParameter(7, 2, 1, 2020, 1, "300", "setpoint");
  AppendParameter(7, 3, 1, 3010, 1, "5", "three");  // refused before anything is sent
  // Requests are served newest first: 3 is refused, 2 fails its write and gets no RE frame, and 1
  // is read normally.
  EXPECT_EQ(DoRead(7), 1);
  EXPECT_EQ(Host().Frames(), (std::vector<std::string>{"@01W200142C0111\r", "@01RE000C0267\r"}));
  EXPECT_EQ(ReportsHex(), (std::vector<std::string>{
                              FailureReportHex("", WidthDigitHex, "three"),
                              FailureReportHex(WriteParameterTitleHex, ChecksumHex, "setpoint")}));
  EXPECT_EQ(DeliveredKeys(), (std::vector<int>{1}));
}

TEST_F(ParameterCycle, AFailedReadIsReportedOnceAndDeliversNothing) {
  // Comes before the watch starts, so that growth of the request lists' storage is not counted as
  // held memory.
  MakeRoomInTheLists();
  AllocationWatch watch;
  Host().QueueReply("@01RE2C0100\r");  // the checksum would be 66
  AppendParameter(7, 1, 1, 2020, 0, "", "gain");
  EXPECT_EQ(DoRead(7), 1);
  EXPECT_EQ(
      ReportsHex(),
      (std::vector<std::string>{FailureReportHex(ReadParameterTitleHex, ChecksumHex, "gain")}));
  EXPECT_TRUE(Host().Delivered().empty());
  EXPECT_EQ(watch.Held(), 0) << "the data object was destroyed";
}

TEST_F(ParameterCycle, EveryParameterRequestComesBeforeTheFirstValueRequest) {
  AppendValue(7, 1, 1, 1005);
  AppendParameter(7, 2, 1, 2020, 0, "");
  AppendValue(7, 3, 2, 1005);
  AppendParameter(7, 4, 2, 1010, 1, "7");
  EXPECT_EQ(DoRead(7), 1);
  // Keys 4 and 2 are served first, newest first, with the read-back of 4 directly after its write;
  // then the values, 3 before 1. The two value requests name different devices, so each needs its
  // own RD frame.
  EXPECT_EQ(Host().Frames(),
            (std::vector<std::string>{FakeHost::Frame("02W1000A07"), FakeHost::Frame("02RE000A01"),
                                      "@01RE00140211\r", "@02RD14\r", "@01RD17\r"}));
  EXPECT_EQ(DeliveredKeys(), (std::vector<int>{4, 2, 3, 1}));
}

TEST_F(ParameterCycle, ReadBackOffIsReadAfreshAfterEveryWrite) {
  // The host switches read-back off while it takes the first read-back value.
  Host().OnDeliverData([this](CRawData* data, int reserved) {
    // Records the delivery first, so that key 2 still shows up below.
    Host().DefaultDeliverData(data, reserved);
    EXPECT_EQ(SetParaReadBack(1), 1);
  });
  AppendParameter(7, 1, 1, 2020, 1, "10");
  AppendParameter(7, 2, 1, 2021, 1, "20");
  EXPECT_EQ(DoRead(7), 1);
  // Key 2 is newer and goes first with its read-back; its delivery turns the switch off, so key 1
  // is written without one.
  EXPECT_EQ(Host().Frames(), (std::vector<std::string>{FakeHost::Frame("01W200151400"),
                                                       FakeHost::Frame("01RE001502"),
                                                       FakeHost::Frame("01W200140A00")}));
  EXPECT_EQ(DeliveredKeys(), (std::vector<int>{2}));
}

TEST_F(ParameterCycle, ASwitchMadeDuringTheWriteExchangeDecidesThatWritesReadBack) {
  enum class During { WritePort, ReadPortUntil };
  struct Case {
    During during;
    bool readBackOnBefore;
  };
  const Case cases[] = {
      {During::WritePort, true},
      {During::WritePort, false},
      {During::ReadPortUntil, true},
      {During::ReadPortUntil, false},
  };
  for (const Case& c : cases) {
    const bool readBackOnAfter = !c.readBackOnBefore;
    SCOPED_TRACE(std::string(c.during == During::WritePort ? "WritePort" : "ReadPortUntil") +
                 (readBackOnAfter ? ": switched on" : ": switched off"));
    Host().Reset();
    // Set afresh in each case, since the previous case left the switch flipped.
    ASSERT_EQ(SetParaReadBack(c.readBackOnBefore ? 0.0 : 1.0), 1);
    // The host switches while the write's own exchange is under way (the first call).
    bool switched = false;
    // The handlers below hold this lambda and its flag by reference, so they may run only within
    // this pass of the loop. The flag confines the switch to the write's exchange, as a read-back
    // calls the same handler again.
    auto switchOnce = [&] {
      if (switched) return;
      switched = true;
      EXPECT_EQ(SetParaReadBack(readBackOnAfter ? 0.0 : 1.0), 1);
    };
    if (c.during == During::WritePort) {
      // Switches before the frame is passed on, the earlier of the two moments tested.
      Host().OnWritePort([&](int port, const CString* frame, int reserved) {
        switchOnce();
        Host().DefaultWritePort(port, frame, reserved);
      });
    } else {
      // Switches after the frame is out but before its reply is handed back.
      Host().OnReadPortUntil([&](int port, int terminator, CString* reply) {
        switchOnce();
        Host().DefaultReadPortUntil(port, terminator, reply);
      });
    }
    AppendParameter(7, 1, 1, 2020, 1, "300");
    EXPECT_EQ(DoRead(7), 1);
    EXPECT_TRUE(switched);
    std::vector<std::string> frames{"@01W200142C0111\r"};
    // The setting in force once the write's reply is in decides, whatever it was when DoRead
    // began.
    if (readBackOnAfter) frames.push_back("@01RE00140211\r");
    EXPECT_EQ(Host().Frames(), frames);
    EXPECT_EQ(DeliveredKeys(), readBackOnAfter ? std::vector<int>{1} : std::vector<int>{});
  }
}

}  // namespace
