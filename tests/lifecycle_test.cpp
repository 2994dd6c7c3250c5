// The module's life as a host drives it: load, Startup, Shutdown, Startup again, unload.
#include <gtest/gtest.h>

#include "platform/classlib/allocation_watch.h"
#include "tests/module_fixture.h"

namespace {

class Lifecycle : public ModuleTest {};

TEST_F(Lifecycle, GetVerAnswersOneBeforeStartupAndAfterIt) {
  EXPECT_EQ(GetVer(), 1.0);
  StartWithFakeHost();
  EXPECT_EQ(GetVer(), 1.0);
  Stop();
  EXPECT_EQ(GetVer(), 1.0);
}

TEST_F(Lifecycle, SetLoadedParamsIgnoresWhatItIsGiven) {
  SetLoadedParams();
  // The C convention lets a host pass whatever it likes; the caller removes it again.
  reinterpret_cast<void (*)(int, const char*, int)>(SetLoadedParams)(5, "params", 7);
  StartWithFakeHost();
  SetLoadedParams();
  EXPECT_EQ(Host().Calls().size(), 0u);
}

TEST_F(Lifecycle, AStartedDriverCallsNothingUntilAsked) {
  StartWithFakeHost();
  EXPECT_EQ(DoRead(7), 1);
  EXPECT_EQ(Host().Calls().size(), 0u);
}

TEST_F(Lifecycle, StartupEmptiesBothListsAndSwitchesReadBackOn) {
  StartWithFakeHost();
  AppendValue(7, 1, 1, 1005);
  AppendParameter(7, 2, 1, 2020, 0, "");
  AppendParameter(3, 3, 1, 2020, 1, "300");
  ASSERT_EQ(SetParaReadBack(1), 1);
  Stop();
  StartWithFakeHost();

  EXPECT_EQ(DoRead(7), 1);
  EXPECT_EQ(DoRead(3), 1);
  EXPECT_EQ(Host().Calls().size(), 0u) << "nothing queued before Startup is served";

  // Read-back is on again: a write is followed by a read of the same parameter.
  AppendParameter(3, 4, 1, 2020, 1, "300");
  EXPECT_EQ(DoRead(3), 1);
  EXPECT_EQ(Host().Frames(), (std::vector<std::string>{"@01W200142C0111\r", "@01RE00140211\r"}));
  EXPECT_EQ(DeliveredKeys(), (std::vector<int>{4}));
}

TEST_F(Lifecycle, StartupReleasesTheRequestsQueuedBefore) {
  StartWithFakeHost();
  AllocationWatch watch;
  for (int key = 0; key < 10; ++key) AppendValue(7, key, 1, 1005, "a channel name");
  ASSERT_GT(watch.Held(), 0);
  Stop();
  EXPECT_GT(watch.Held(), 0) << "Shutdown leaves the requests queued";
  StartWithFakeHost();
  EXPECT_EQ(watch.Held(), 0);
}

TEST_F(Lifecycle, UnloadReleasesWhatTheLoadAndTheQueuedRequestsTook) {
  Unload();
  AllocationWatch watch;
  Load();
  StartWithFakeHost();
  for (int key = 0; key < 10; ++key) AppendValue(7, key, 1, 1005, "a channel name");
  AppendParameter(7, 10, 1, 2020, 1, "300");
  Unload();
  EXPECT_EQ(watch.Held(), 0);
  Load();
}

TEST_F(Lifecycle, TheModuleCanBeStartedAgainAndAgain) {
  for (int round = 1; round <= 3; ++round) {
    StartWithFakeHost();
    AppendValue(7, round, 1, 1005);
    EXPECT_EQ(DoRead(7), 1);
    Stop();
  }
  EXPECT_EQ(DeliveredKeys(), (std::vector<int>{1, 2, 3}));
}

}  // namespace
