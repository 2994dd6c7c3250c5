// AppendRead through the export: what is queued, what is kept of the host's texts, and
// what happens when memory runs out.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/classlib/allocation_watch.h"
#include "platform/classlib/exceptions.h"
#include "tests/module_fixture.h"

namespace {

class Intake : public ModuleTest {
 protected:
  void SetUp() override {
    ModuleTest::SetUp();
    StartWithFakeHost();
  }
};

TEST_F(Intake, CodesThreeHundredAndFiveHundredAreQueuedOthersIgnored) {
  struct Case {
    int requestCode;
    std::vector<std::string> frames;  // what the next cycle sends for the request
  };
  const Case cases[] = {
      {300, {"@01RE00140211\r"}}, {500, {"@01RD17\r"}}, {400, {}}, {0, {}}, {-500, {}},
  };
  for (const Case& c : cases) {
    Host().Reset();
    EXPECT_EQ(AppendRead(7, 1, 1, c.requestCode, 2020, 0, 0, 0, 0, "", "", 0, "", "x"), 1);
    EXPECT_EQ(DoRead(7), 1);
    EXPECT_EQ(Host().Frames(), c.frames) << "request code " << c.requestCode;
  }
}

TEST_F(Intake, ArgumentsReachTheRequestInTheirPlaces) {
  // port 7, key 42, device 1, code 500, channel 2006: the value at address 6 of device 1.
  Host().SetValueBlock(1, "002C01");
  EXPECT_EQ(AppendRead(7, 42, 1, 500, 2006, 1, 2, 3, 4, "value", "aux2", 1, "aux1", "flow"), 1);
  // port 3, key 9, device 2, code 300, write flag 1, value text -300, channel 2020.
  EXPECT_EQ(AppendRead(3, 9, 2, 300, 2020, 1, 2, 3, 4, "-300", "aux2", 1, "aux1", "setpoint"), 1);
  // device 300 cannot be served: the report names the channel.
  EXPECT_EQ(AppendRead(3, 10, 300, 500, 1005, 1, 2, 3, 4, "", "aux2", 0, "aux1", "far"), 1);

  EXPECT_EQ(DoRead(7), 1);
  EXPECT_EQ(DoRead(3), 1);
  EXPECT_EQ(Host().Frames(),
            (std::vector<std::string>{"@01RD17\r", "@02W200142C811A\r", "@02RE00140212\r"}));
  const std::vector<DeliveredSample> samples = Host().DeliveredSamples();
  ASSERT_EQ(samples.size(), 2u);
  EXPECT_EQ(samples[0].ChannelKey, 42);
  ASSERT_EQ(samples[0].Values.size(), 1u);
  EXPECT_EQ(samples[0].Values[0].DeviceNumber, 1);
  EXPECT_EQ(samples[0].Values[0].RequestCode, 500);
  EXPECT_EQ(samples[0].Values[0].ChannelNumber, 2006);
  EXPECT_EQ(samples[0].Values[0].Value, 300.0);
  EXPECT_EQ(samples[1].ChannelKey, 9);
  ASSERT_EQ(samples[1].Values.size(), 1u);
  EXPECT_EQ(samples[1].Values[0].RequestCode, 300);
  EXPECT_EQ(samples[1].Values[0].Value, -300.0);
  EXPECT_EQ(ReportsHex(), (std::vector<std::string>{FailureReportHex("", DeviceNumberHex, "far")}));
}

TEST_F(Intake, TextsAreCopiedBeforeAppendReadReturns) {
  char value[8] = "300";
  char name[16] = "first name";
  AppendRead(7, 1, 1, 300, 2020, 0, 0, 0, 0, value, "", 1, "", name);
  AppendRead(7, 2, 300, 500, 1005, 0, 0, 0, 0, "", "", 0, "", name);
  std::strcpy(value, "-1");
  std::strcpy(name, "reused");
  EXPECT_EQ(DoRead(7), 1);
  EXPECT_EQ(Host().Frames()[0], "@01W200142C0111\r");
  EXPECT_EQ(ReportsHex(),
            (std::vector<std::string>{FailureReportHex("", DeviceNumberHex, "first name")}));
}

TEST_F(Intake, NullTextsReadAsEmpty) {
  AppendRead(7, 1, 300, 500, 1005, 0, 0, 0, 0, nullptr, nullptr, 0, nullptr, nullptr);
  AppendRead(7, 2, 1, 300, 1010, 0, 0, 0, 0, nullptr, nullptr, 1, nullptr, nullptr);
  EXPECT_EQ(DoRead(7), 1);
  // An empty value text writes 0.
  EXPECT_EQ(Host().Frames()[0], FakeHost::Frame("01W1000A00"));
  EXPECT_EQ(ReportsHex(), (std::vector<std::string>{FailureReportHex("", DeviceNumberHex, "")}));
}

TEST_F(Intake, ARequestAppendedTwiceIsServedTwice) {
  AppendValue(7, 5, 1, 1005);
  AppendValue(7, 5, 1, 1005);
  EXPECT_EQ(DoRead(7), 1);
  EXPECT_EQ(DeliveredKeys(), (std::vector<int>{5, 5}));
}

TEST_F(Intake, RunningOutOfMemoryPassesTheExceptionOnAndChangesNoList) {
  struct Case {
    const char* failing;
    int queuedBefore;         // requests already queued for port 3
    const char* channelName;  // the only text of the failing request
  };
  const Case cases[] = {
      // Two records leave room for three more: the first allocation copies the name.
      {"copying a text", 2, "a name"},
      // One record fills the storage; null texts copy nothing, so growing fails.
      {"growing the list", 1, nullptr},
  };
  for (const Case& c : cases) {
    Stop();  // a new Startup frees the lists' storage
    StartWithFakeHost();
    Host().Reset();
    for (int key = 0; key < c.queuedBefore; ++key) AppendValue(3, key, 1, 1005);
    AppendParameter(3, 100, 1, 2020, 0, "");
    {
      AllocationWatch watch;
      AfxFailNthAllocation(1);
      EXPECT_THROW(
          AppendRead(7, 50, 1, 500, 1005, 0, 0, 0, 0, nullptr, nullptr, 0, nullptr, c.channelName),
          CMemoryException*)
          << c.failing;
      EXPECT_EQ(watch.Held(), 0) << c.failing;
    }
    // DriverLock is free for other threads, and the lists hold what they held before.
    EXPECT_EQ(DoReadOnOtherThread(3), 1) << c.failing;
    std::vector<int> expected{100};
    for (int key = c.queuedBefore - 1; key >= 0; --key) expected.push_back(key);
    EXPECT_EQ(DeliveredKeys(), expected) << c.failing;
    EXPECT_EQ(DoReadOnOtherThread(7), 1);
    EXPECT_EQ(DeliveredKeys(), expected) << c.failing << ": the failed request was not queued";
  }
}

}  // namespace
