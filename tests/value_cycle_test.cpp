// DoRead serving value requests, through the exports as a host calls them.
#include <gtest/gtest.h>

#include <thread>

#include "platform/classlib/allocation_watch.h"
#include "platform/classlib/exceptions.h"
#include "tests/module_fixture.h"
#include "tests/paused_page.h"

namespace {

// Runs read cycles against a fake host: each test queues requests with the append helpers, calls
// DoRead for one port, then checks the frames, host calls, deliveries and failure reports the fake
// recorded. Expected orders matter throughout, because a cycle serves a port's value requests
// newest first and reuses a device's reply for its later requests. The last tests hold the driver
// lock from a second thread to show what DoRead returns meanwhile.
class ValueCycle : public ModuleTest {
 protected:
  void SetUp() override {
    ModuleTest::SetUp();
    StartWithFakeHost();
  }
};

TEST_F(ValueCycle, RoadOfOneValueRequest) {
  Host().SetValueBlock(1, "002C01");  // address 5: 00, address 6: 2C01 in wire order
  Host().SetTimes({12.5});
  EXPECT_EQ(AppendRead(7, 42, 1, 500, 2006, 0, 0, 0, 0, "", "", 0, "", "flow"), 1);
  EXPECT_EQ(DoRead(7), 1);

  EXPECT_EQ(Host().CallNames(),
            (std::vector<std::string>{"GetTime", "LockPort(7,1)", "PreparePort(7)", "WritePort(7)",
                                      "ReadPortUntil(7,13)", "LockPort(7,0)", "DeliverData"}));
  // The two digits before the carriage return are the XOR of the characters after the @:
  // 30^31^52^44 in hex gives 17.
  EXPECT_EQ(Host().Frames(), (std::vector<std::string>{"@01RD17\r"}));
  const std::vector<HostCall> calls = Host().Calls();
  EXPECT_EQ(calls.back().Mode, 0) << "DeliverData's second argument";
  // The indexes into calls rely on the order checked above: 1 is the locking LockPort, 3 is
  // WritePort.
  EXPECT_EQ(calls[1].Reserved, 0) << "LockPort's third argument";
  EXPECT_EQ(calls[3].Mode, 0) << "WritePort's third argument";

  const std::vector<DeliveredSample> samples = Host().DeliveredSamples();
  ASSERT_EQ(samples.size(), 1u);
  EXPECT_EQ(samples[0].ClassName, "CRawData");
  EXPECT_EQ(samples[0].ChannelKey, 42);
  EXPECT_EQ(samples[0].Time, 12.5);
  ASSERT_EQ(samples[0].Values.size(), 1u);
  const DeliveredValue& value = samples[0].Values[0];
  EXPECT_EQ(value.ClassName, "CRawDataValues");
  EXPECT_EQ(value.Tag, 8);
  EXPECT_EQ(value.DeviceNumber, 1);
  EXPECT_EQ(value.RequestCode, 500);
  EXPECT_EQ(value.ChannelNumber, 2006);
  // Channel 2006 reads two bytes from address 6, low byte first: 2C 01 becomes 0x012C, which is
  // 300.
  EXPECT_EQ(value.Value, 300.0);
  EXPECT_EQ(value.Text1, "");
  EXPECT_EQ(value.Number1, 0);
  EXPECT_EQ(value.Text2, "");
  EXPECT_TRUE(Host().Reports().empty());

  // Served once and dropped: the next cycle has nothing to do.
  Host().Reset();
  EXPECT_EQ(DoRead(7), 1);
  EXPECT_TRUE(Host().Calls().empty());
}

TEST_F(ValueCycle, OneDeviceIsAskedOnceAndServedNewestFirst) {
  AppendValue(7, 1, 1, 1005);  // A
  AppendValue(7, 2, 1, 1006);  // B
  AppendValue(7, 3, 1, 2007);  // C
  EXPECT_EQ(DoRead(7), 1);
  // The reply fetched for key 3 also holds addresses 5 and 6, so keys 2 and 1 cause no further
  // port traffic.
  EXPECT_EQ(Host().Frames(), (std::vector<std::string>{"@01RD17\r"}));
  EXPECT_EQ(DeliveredKeys(), (std::vector<int>{3, 2, 1}));
  // Each object is stamped right after it is made, before its request is served.
  EXPECT_EQ(Host().CallNames(),
            (std::vector<std::string>{"GetTime", "LockPort(7,1)", "PreparePort(7)", "WritePort(7)",
                                      "ReadPortUntil(7,13)", "LockPort(7,0)", "DeliverData",
                                      "GetTime", "DeliverData", "GetTime", "DeliverData"}));
  std::vector<double> times;
  for (const DeliveredSample& sample : Host().DeliveredSamples()) times.push_back(sample.Time);
  EXPECT_EQ(times, (std::vector<double>{1, 2, 3}));
}

TEST_F(ValueCycle, TwoDevicesTwoExchanges) {
  AppendValue(7, 1, 1, 1005);
  AppendValue(7, 2, 2, 1005);
  AppendValue(7, 3, 1, 1006);
  AppendValue(7, 4, 2, 1006);
  EXPECT_EQ(DoRead(7), 1);
  // Device 2 goes first because key 4 is the newest request. Keys 2 and 1 are then served from the
  // two replies already held, one per device.
  EXPECT_EQ(Host().Frames(), (std::vector<std::string>{"@02RD14\r", "@01RD17\r"}));
  EXPECT_EQ(DeliveredKeys(), (std::vector<int>{4, 3, 2, 1}));
  std::vector<double> values;
  for (const DeliveredSample& sample : Host().DeliveredSamples()) {
    values.push_back(sample.Values.at(0).Value);
  }
  // The bank's byte at address A of device d is d + A.
  EXPECT_EQ(values, (std::vector<double>{8, 7, 7, 6}));
}

TEST_F(ValueCycle, AFailedChecksumMakesTheNextRequestOfThatDeviceAskAgain) {
  // The data bytes 06 and 07 are what device 1 would hold at addresses 5 and 6; only the checksum
  // is wrong. The queued reply answers just the first exchange.
  Host().QueueReply("@01RD0607FF\r");  // the checksum would be 16
  AppendValue(7, 1, 1, 1005, "first");
  AppendValue(7, 2, 1, 1006, "second");
  AppendValue(7, 3, 1, 1007, "third");
  EXPECT_EQ(DoRead(7), 1);
  // The newest request, "third", meets the bad reply and fails. "second" asks again and gets a
  // good reply, which "first" then shares.
  EXPECT_EQ(Host().Frames(), (std::vector<std::string>{"@01RD17\r", "@01RD17\r"}));
  EXPECT_EQ(ReportsHex(),
            (std::vector<std::string>{FailureReportHex(ReadValuesTitleHex, ChecksumHex, "third")}));
  EXPECT_EQ(DeliveredKeys(), (std::vector<int>{2, 1}));
}

// A reply with a zero byte after "@01RD1E2C0": the request that asked the port reads its
// channel from the whole reply; the later ones of that device read the stored text, which
// ends at the zero byte, before their fields.
TEST_F(ValueCycle, LaterRequestsOfADeviceReadItsReplyOnlyUpToAZeroByte) {
  Host().QueueReply(FakeHost::Frame(std::string("01RD1E2C0\0FFAB", 14)));
  AppendValue(7, 1, 1, 1008, "third");  // served last
  AppendValue(7, 2, 1, 1006, "second");
  AppendValue(7, 3, 1, 1005, "first");  // served first: asks the port
  EXPECT_EQ(DoRead(7), 1);
  EXPECT_EQ(Host().Frames(), (std::vector<std::string>{"@01RD17\r"}));
  const std::vector<DeliveredSample> samples = Host().DeliveredSamples();
  ASSERT_EQ(samples.size(), 1u);
  EXPECT_EQ(samples[0].ChannelKey, 3);
  ASSERT_EQ(samples[0].Values.size(), 1u);
  EXPECT_EQ(samples[0].Values[0].Value, 30.0);
  EXPECT_EQ(ReportsHex(),
            (std::vector<std::string>{FailureReportHex("", ValueNotInReplyHex, "second"),
                                      FailureReportHex("", ValueNotInReplyHex, "third")}));
}

TEST_F(ValueCycle, AFailedRequestDoesNotStopTheCycle) {
  AppendValue(7, 1, 1, 1005);
  AppendValue(7, 2, 300, 1005, "far");  // queued as given; served as a failure
  AppendValue(7, 3, 1, 123, "short");   // reply stored: read unchecked, address 123 not there
  AppendValue(7, 4, 1, 1006);
  EXPECT_EQ(DoRead(7), 1);
  // Key 1 is served after both failures, from the reply fetched for key 4, so neither failure
  // discards the stored reply of device 1.
  EXPECT_EQ(DeliveredKeys(), (std::vector<int>{4, 1}));
  EXPECT_EQ(ReportsHex(),
            (std::vector<std::string>{FailureReportHex("", ValueNotInReplyHex, "short"),
                                      FailureReportHex("", DeviceNumberHex, "far")}));
  // Device 300 fails before anything is written, so the only frame is the one for device 1.
  EXPECT_EQ(Host().Frames().size(), 1u);
}

TEST_F(ValueCycle, OnlyTheNamedPortIsServedAndTheOthersWaitInOrder) {
  AppendValue(7, 1, 1, 1005);
  AppendValue(3, 2, 1, 1005);
  AppendValue(7, 3, 1, 1006);
  AppendParameter(7, 4, 1, 2020, 0, "");
  AppendValue(3, 5, 2, 1005);
  AppendValue(7, 6, 1, 1007);

  EXPECT_EQ(DoRead(3), 1);
  EXPECT_EQ(DeliveredKeys(), (std::vector<int>{5, 2}));
  for (const HostCall& call : Host().Calls()) {
    if (call.Service == HostService::LockPort) {
      EXPECT_EQ(call.Port, 3);
    }
  }

  Host().Reset();
  EXPECT_EQ(DoRead(5), 1);
  EXPECT_TRUE(Host().Calls().empty()) << "no requests for port 5";

  EXPECT_EQ(DoRead(7), 1);
  // The parameter request, key 4, comes before the value requests even though key 6 was queued
  // after it.
  EXPECT_EQ(DeliveredKeys(), (std::vector<int>{4, 6, 3, 1}));
}

// A DoFunction whose argument block the system still has to page in: the call stops
// inside the module while it holds DriverLock.
class DoFunctionHeldInside {
 public:
  DoFunctionHeldInside(DoFunctionExport doFunction, PausedPage& page) : page_(page) {
    // The thread starts in the constructor body, after the default member initializers have run,
    // so message_ and result_ are ready before the call can use them.
    caller_ = std::thread([this, doFunction] {
      result_ = doFunction(0, 1, 0, 0, static_cast<const DriverFunctionArguments*>(page_.Address()),
                           message_);
    });
    touched_ = page_.WaitUntilTouched();
  }
  // The thread must be joined even when a test leaves early on a failed assertion, since
  // destroying a joinable std::thread terminates the program.
  ~DoFunctionHeldInside() { Finish(); }

  bool Touched() const { return touched_; }
  // Lets the call read a well-formed block (switching read-back off) and waits for it.
  int Finish() {
    // A second call, such as the destructor's after an explicit Finish, skips the release and
    // returns the stored result. The join also makes reading result_ safe from this thread.
    if (caller_.joinable()) {
      // The block points at value_, which therefore has to outlive the call; the join below
      // ensures that.
      const DriverFunctionArguments block{1, 0, 0, 0, &value_};
      page_.Release(&block, sizeof block);
      caller_.join();
    }
    return result_;
  }

 private:
  // Held by reference, so the page must be declared before this object and outlive it.
  PausedPage& page_;
  std::thread caller_;
  bool touched_ = false;
  // Stays -1 until the held call has returned.
  int result_ = -1;
  char message_[32] = {};
  double value_ = 1.0;
};

TEST_F(ValueCycle, BusyLockReturnsZeroAndChangesNothing) {
  PausedPage page;
  if (!page.Usable()) GTEST_SKIP() << "no paused page on this system";
  AppendValue(7, 1, 1, 1005);
  AppendValue(3, 2, 1, 1005);
  AppendValue(7, 3, 2, 1005);
  AppendParameter(7, 4, 1, 2020, 0, "");
  {
    DoFunctionHeldInside busy(DoFunction, page);
    ASSERT_TRUE(busy.Touched());
    // Zero means the lock was not available. The requests stay queued, as the later cycles show.
    EXPECT_EQ(DoRead(7), 0);
    EXPECT_EQ(DoRead(3), 0);
    EXPECT_TRUE(Host().Calls().empty());
    // Finishing lets the held call return and give up the lock; its result of 1 shows that it was
    // undisturbed by the refused reads.
    EXPECT_EQ(busy.Finish(), 1);
  }
  EXPECT_EQ(DoRead(7), 1);
  EXPECT_EQ(DoRead(3), 1);
  // Nothing was lost or reordered: port 7 gives its parameter request, then 3 and 1, and port 3
  // gives 2. Keys add up over both cycles because the host is not reset between them.
  EXPECT_EQ(DeliveredKeys(), (std::vector<int>{4, 3, 1, 2}));
}

TEST_F(ValueCycle, EmptyListsReturnOneAndCallNothingWhileTheLockIsHeld) {
  PausedPage page;
  if (!page.Usable()) GTEST_SKIP() << "no paused page on this system";
  DoFunctionHeldInside busy(DoFunction, page);
  ASSERT_TRUE(busy.Touched());
  // With nothing queued the answer is 1 rather than the 0 of a busy lock, so the empty case is
  // decided without needing the lock.
  EXPECT_EQ(DoRead(7), 1);
  EXPECT_TRUE(Host().Calls().empty());
}

}  // namespace
