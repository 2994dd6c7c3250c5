// The fake host itself: its instrument bank, its scripting order, its clock and its port
// locks, on which every other test relies.
#include "tests/fake_host.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

// The bank's value block of a device it was given none for: addresses 5 to 24, the byte of
// address A being device + A.
std::string DefaultBlock(int device) {
  const char digits[] = "0123456789ABCDEF";
  std::string block;
  for (int address = 5; address <= 24; ++address) {
    block += digits[((device + address) >> 4) & 15];
    block += digits[(device + address) & 15];
  }
  return block;
}

class FakeHostTest : public ::testing::Test {
 protected:
  void SetUp() override { host_.Reset(); }
  void TearDown() override { host_.Reset(); }

  // One exchange as the module makes it, through the services.
  std::string Exchange(int port, const std::string& frame) {
    const CString frameText(frame.data(), static_cast<int>(frame.size()));
    CString reply;
    EXPECT_NE(services_.LockPort(port, LockPortAcquire, 0), 0);
    services_.PreparePort(port);
    services_.WritePort(port, &frameText, 0);
    services_.ReadPortUntil(port, '\r', &reply);
    services_.LockPort(port, LockPortRelease, 0);
    return BytesOf(reply);
  }

  FakeHost& host_ = FakeHost::Instance();
  const HostServices services_ = FakeHost::Services();
};

TEST_F(FakeHostTest, TheBankAnswersReadsAndWritesWithCorrectChecksums) {
  EXPECT_EQ(Exchange(1, FakeHost::Frame("03RD")), FakeHost::Frame("03RD" + DefaultBlock(3)));
  EXPECT_EQ(Exchange(1, "@01RE00140211\r"), FakeHost::Frame("01RE0000"));
  EXPECT_EQ(Exchange(1, "@01W200142C0111\r"), FakeHost::Frame("01W2"));
  EXPECT_EQ(host_.Parameter(1, 0x14), "2C01");
  EXPECT_EQ(Exchange(1, "@01RE00140211\r"), FakeHost::Frame("01RE2C01"));
  EXPECT_EQ(Exchange(1, "@01RD18\r"), "");  // wrong checksum: no answer
  EXPECT_EQ(Exchange(1, "@01XY" + FakeHost::Checksum("01XY") + "\r"), "");
  host_.SetValueBlock(1, "1E2C01FF");
  EXPECT_EQ(Exchange(1, "@01RD17\r"), FakeHost::Frame("01RD1E2C01FF"));
}

TEST_F(FakeHostTest, ScriptedRepliesComeFirstThenTheResponderThenTheBank) {
  host_.SetResponder([](int port, const std::string&) {
    return FakeHost::Frame("from responder " + std::to_string(port));
  });
  host_.QueueReply("scripted\rafter the terminator");
  EXPECT_EQ(Exchange(4, "@01RD17\r"), "scripted\r");  // cut after the first terminator
  EXPECT_EQ(Exchange(4, "@01RD17\r"), FakeHost::Frame("from responder 4"));
  host_.SetResponder(nullptr);
  EXPECT_EQ(Exchange(4, "@01RD17\r"), FakeHost::Frame("01RD" + DefaultBlock(1)));
  // The log holds every call with its bytes; the reply handed back is recorded too.
  const std::vector<HostCall> calls = host_.Calls();
  ASSERT_EQ(calls.size(), 15u);
  EXPECT_EQ(calls[2].Bytes, "@01RD17\r");
  EXPECT_EQ(calls[3].Bytes, "scripted\r");
}

TEST_F(FakeHostTest, TheClockCountsOrPlaysItsScript) {
  EXPECT_EQ(services_.GetTime(), 1.0);
  EXPECT_EQ(services_.GetTime(), 2.0);
  host_.SetTimes({10.5, 20.25});
  EXPECT_EQ(services_.GetTime(), 10.5);
  EXPECT_EQ(services_.GetTime(), 20.25);
  EXPECT_EQ(services_.GetTime(), 21.25);
  EXPECT_EQ(host_.Calls().back().Time, 21.25);
}

TEST_F(FakeHostTest, ReportedTextsAreKeptAsBytes) {
  services_.ReportError(CString("\xC9\xE8\0x", 4));
  EXPECT_EQ(host_.Reports(), std::vector<std::string>{std::string("\xC9\xE8\0x", 4)});
  EXPECT_EQ(HexOfBytes(host_.Reports()[0]), "C9E80078");
  EXPECT_EQ(BytesOfHex("C9E80078"), std::string("\xC9\xE8\0x", 4));
}

TEST_F(FakeHostTest, APortIsHeldByOneCallerAtATime) {
  ASSERT_EQ(services_.LockPort(2, LockPortAcquire, 0), 1);
  EXPECT_TRUE(host_.PortHeld(2));

  // Another caller waits; with a short wait limit it is refused while the port is held.
  host_.SetLockWaitLimit(std::chrono::milliseconds(1));
  int refused = -1;
  std::thread([&] { refused = services_.LockPort(2, LockPortAcquire, 0); }).join();
  EXPECT_EQ(refused, 0);
  EXPECT_EQ(services_.LockPort(3, LockPortAcquire, 0), 1);  // other ports are free

  // With a long limit it gets the port once the holder lets go, never before.
  host_.SetLockWaitLimit(std::chrono::milliseconds(60000));
  std::atomic<bool> released{false};
  std::atomic<bool> acquiredAfterRelease{false};
  std::thread waiter([&] {
    if (services_.LockPort(2, LockPortAcquire, 0) == 1) acquiredAfterRelease = released.load();
    services_.LockPort(2, LockPortRelease, 0);
  });
  released = true;
  services_.LockPort(2, LockPortRelease, 0);
  waiter.join();
  EXPECT_TRUE(acquiredAfterRelease);

  EXPECT_EQ(host_.UnbalancedReleases(), 0);
  services_.LockPort(2, LockPortRelease, 0);
  EXPECT_EQ(host_.UnbalancedReleases(), 1);
}

TEST_F(FakeHostTest, PortUseWithoutHoldingThePortIsCounted) {
  const CString frame = "@01RD17\r";
  CString reply;
  services_.WritePort(5, &frame, 0);
  services_.ReadPortUntil(5, '\r', &reply);
  EXPECT_EQ(host_.UnlockedPortUses(), 2);
}

TEST_F(FakeHostTest, AReplacementMayForwardToTheDefault) {
  int acquires = 0;
  host_.OnLockPort([&acquires](int port, int mode, int reserved) {
    if (mode == LockPortAcquire && ++acquires == 1) return 0;
    return FakeHost::Instance().DefaultLockPort(port, mode, reserved);
  });
  EXPECT_EQ(services_.LockPort(1, LockPortAcquire, 0), 0);
  EXPECT_EQ(services_.LockPort(1, LockPortAcquire, 0), 1);
  EXPECT_TRUE(host_.PortHeld(1));
  EXPECT_EQ(host_.CallCount(HostService::LockPort), 2);
  host_.Reset();
  EXPECT_FALSE(host_.PortHeld(1));
}

}  // namespace
