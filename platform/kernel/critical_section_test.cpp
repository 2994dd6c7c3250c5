/*
 * Checks re-entrancy, non-waiting TryEnter and mutual exclusion on a section that the fixture
 * initialises before each test and deletes after it. Ownership belongs to a thread, so whether the
 * section is free can only be probed from a second thread; each test must leave it unowned before
 * TearDown.
 */
#include "platform/kernel/critical_section.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

class CriticalSectionTest : public ::testing::Test {
 protected:
  void SetUp() override { InitializeCriticalSection(&section_); }
  void TearDown() override { DeleteCriticalSection(&section_); }

  // TryEnter from a thread other than the test's; the section is left again when taken.
  int TryEnterFromOtherThread() {
    int result = -1;
    std::thread other([&] {
      result = TryEnterCriticalSection(&section_);
      if (result != 0) LeaveCriticalSection(&section_);
    });
    // The join must come before the return: it ends the other thread's use of the local result and
    // makes its write visible here.
    other.join();
    return result;
  }

  CRITICAL_SECTION section_;
};

TEST_F(CriticalSectionTest, OwnerMayEnterAgainAndNeedsOneLeavePerEnter) {
  EnterCriticalSection(&section_);
  EnterCriticalSection(&section_);
  EXPECT_NE(TryEnterCriticalSection(&section_), 0);  // the owner's TryEnter succeeds too

  LeaveCriticalSection(&section_);
  LeaveCriticalSection(&section_);
  EXPECT_EQ(TryEnterFromOtherThread(), 0) << "still owned after two of three leaves";

  LeaveCriticalSection(&section_);
  EXPECT_NE(TryEnterFromOtherThread(), 0);
}

TEST_F(CriticalSectionTest, TryEnterFromAnotherThreadFailsWhileOwnedWithoutWaiting) {
  EnterCriticalSection(&section_);
  EXPECT_EQ(TryEnterFromOtherThread(), 0);
  LeaveCriticalSection(&section_);
  EXPECT_NE(TryEnterFromOtherThread(), 0);
}

TEST_F(CriticalSectionTest, EnterWaitsUntilTheOwnerLeaves) {
  int counter = 0;
  EnterCriticalSection(&section_);
  std::thread other([&] {
    EnterCriticalSection(&section_);
    counter += 10;
    LeaveCriticalSection(&section_);
  });
  // Were the section not exclusive, the addition could come first and be overwritten, leaving 1;
  // in the right order, 1 + 10 gives 11.
  counter = 1;  // the other thread cannot run its increment before this Leave
  LeaveCriticalSection(&section_);
  other.join();
  EXPECT_EQ(counter, 11);
}

}  // namespace
