// Intake below the export: the record a request becomes, and every allocation of the way
// into a list failing in turn.
#include "requests/intake.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "platform/classlib/allocation_watch.h"
#include "platform/classlib/exceptions.h"
#include "requests/scheduling_test_support.h"

namespace {

// Arguments in which each number and each text differs from the others, so that two swapped fields
// show up in a comparison. No text is empty, because an empty one would allocate nothing and upset
// the count of five allocations below.
AppendReadArguments ValueRequestWithTexts(int key) {
  AppendReadArguments arguments{};
  arguments.Port = 7;
  arguments.ChannelKey = key;
  arguments.DeviceNumber = 1;
  arguments.RequestCode = ValueRequestCode;
  arguments.ChannelNumber = 1005;
  arguments.Aux1 = 11;
  arguments.Aux2 = 12;
  arguments.Aux3 = 13;
  arguments.Aux4 = 14;
  arguments.ValueText = "value";
  arguments.AuxText2 = "aux2";
  arguments.WriteFlag = 1;
  arguments.AuxText1 = "aux1";
  arguments.ChannelName = "name";
  return arguments;
}

class IntakeTest : public ::testing::Test {
 protected:
  // QueueChannelRequest enters DriverLock at once, so the lock must be initialised before a test
  // queues anything.
  IntakeTest() { InitializeCriticalSection(&state_.DriverLock); }
  ~IntakeTest() override {
    // Emptying this list is enough: the tests here queue value requests only. It is done while the
    // lock still exists.
    state_.ValueList.SetSize(0);
    DeleteCriticalSection(&state_.DriverLock);
  }

  SchedulingState state_;
};

TEST_F(IntakeTest, EveryTextIsCopiedIntoItsFieldAndTheRecordReachesItsList) {
  // A writable array instead of a literal, so that the test can overwrite it after the call. A
  // record that kept the host's pointer would then read "Xame".
  char name[] = "name";
  AppendReadArguments arguments = ValueRequestWithTexts(42);
  arguments.ChannelName = name;
  QueueChannelRequest(state_, arguments);
  name[0] = 'X';  // the host's buffer, reused at once
  ASSERT_EQ(state_.ValueList.GetSize(), 1);
  EXPECT_EQ(state_.ParameterList.GetSize(), 0);
  const ChannelRequest queued = state_.ValueList.GetAt(0);
  EXPECT_EQ(queued.PortId, 7);
  EXPECT_EQ(queued.ChannelKey, 42);
  EXPECT_EQ(queued.DeviceNumber, 1);
  EXPECT_EQ(queued.RequestCode, ValueRequestCode);
  EXPECT_EQ(queued.ChannelNumber, 1005);
  // Kept but never read by the module, so only here would a mix-up show.
  EXPECT_EQ((std::vector<int>{queued.Aux1, queued.Aux2, queued.Aux3, queued.Aux4}),
            (std::vector<int>{11, 12, 13, 14}));
  EXPECT_EQ(queued.AuxText1, "aux1");
  EXPECT_EQ(queued.ValueText, "value");
  EXPECT_EQ(queued.AuxText2, "aux2");
  EXPECT_EQ(queued.WriteFlag, 1);
  EXPECT_EQ(queued.ChannelName, "name");
}

// Four texts and the list's growth: five allocations, each made to fail once.
TEST_F(IntakeTest, RunningOutOfMemoryAnywhereLeavesTheListsAsTheyWereAndNothingHeld) {
  // Named in the order the allocations happen: the braced initialiser in MakeChannelRequest makes
  // the texts from left to right, and the list grows only afterwards.
  const char* const failing[] = {"AuxText1", "ValueText", "AuxText2", "ChannelName",
                                 "the list's growth"};
  // With capacity 1 used up, the next request has to grow the storage; with room to spare the
  // fifth allocation would never come.
  QueueChannelRequest(state_, ValueRequestWithTexts(1));  // the list is full now
  ASSERT_EQ(state_.ValueList.GetCapacity(), 1);
  for (int allocation = 1; allocation <= 5; ++allocation) {
    const std::string what = failing[allocation - 1];
    // Started anew in each pass, after the first record was queued, so Held counts only what the
    // failing call leaves behind. When allocation 3 fails, for example, AuxText1 and ValueText
    // already exist and must both be released.
    AllocationWatch watch;
    AfxFailNthAllocation(allocation);
    EXPECT_THROW(QueueChannelRequest(state_, ValueRequestWithTexts(2)), CMemoryException*) << what;
    EXPECT_EQ(watch.Held(), 0) << what << ": the texts already made are released";
    // Asked on behalf of other threads because a critical section lets its owner in again: a lock
    // left held would go unnoticed on this thread.
    EXPECT_TRUE(FreeForOtherThreads(state_.DriverLock)) << what;
    EXPECT_EQ(KeysOf(state_.ValueList), std::vector<int>{1}) << what;
    EXPECT_EQ(state_.ValueList.GetCapacity(), 1) << what;
    EXPECT_EQ(state_.ValueList.SizeUnlocked(), 1) << what;
    // The record queued earlier must keep its text even when the growth itself fails.
    EXPECT_EQ(state_.ValueList.GetAt(0).ChannelName, "name") << what;
  }
  AllocationWatch watch;
  QueueChannelRequest(state_, ValueRequestWithTexts(2));
  // Five also proves the loop above complete, as there is no sixth allocation left whose failure
  // goes untried.
  EXPECT_EQ(watch.Made(), 5) << "four texts and the grown storage, nothing besides";
  EXPECT_EQ(KeysOf(state_.ValueList), (std::vector<int>{1, 2}));
}

// The texts are copied before the lock is waited for: a copy that runs out of memory
// raises while another thread holds the lock, instead of waiting for it.
TEST_F(IntakeTest, TheRequestIsMadeBeforeTheLockIsWaitedFor) {
  std::promise<void> entered;
  std::promise<void> done;
  std::thread holder([&] {
    EnterCriticalSection(&state_.DriverLock);
    entered.set_value();
    done.get_future().wait();
    LeaveCriticalSection(&state_.DriverLock);
  });
  entered.get_future().wait();
  AllocationWatch watch;
  AfxFailNthAllocation(1);
  // On a thread of its own, so that a wrong order shows as a failure, not a hang.
  auto queued = std::async(std::launch::async, [this] {
    try {
      QueueChannelRequest(state_, ValueRequestWithTexts(1));
    } catch (CMemoryException* failure) {
      failure->Delete();
      return true;
    }
    return false;
  });
  const bool raisedAtOnce = queued.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
  done.set_value();
  holder.join();
  ASSERT_TRUE(raisedAtOnce) << "the copy waited for the lock";
  EXPECT_TRUE(queued.get());
  EXPECT_EQ(state_.ValueList.GetSize(), 0);
}

}  // namespace
