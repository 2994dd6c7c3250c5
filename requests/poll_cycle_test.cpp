// The poll cycle's list phase against a real DriverLock held by another thread. The host
// services here fail the test when called: none of these cycles may reach the host.
#include "requests/poll_cycle.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>
#include <vector>

#include "platform/classlib/allocation_watch.h"
#include "platform/classlib/exceptions.h"
#include "requests/scheduling_test_support.h"

namespace {

// Shared by all the stubs below, so a value of 0 after a cycle shows that none of them ran.
std::atomic<int> hostCalls{0};

void CountDeliver(CRawData*, int) { ++hostCalls; }
double CountTime() { return ++hostCalls; }
void CountReport(CString) { ++hostCalls; }
void CountWrite(int, const CString*, int) { ++hostCalls; }
void CountRead(int, int, CString*) { ++hostCalls; }
void CountPrepare(int) { ++hostCalls; }
int CountLock(int, int, int) { return ++hostCalls; }

// The null entries have no counter: a call through one of them would not show up in hostCalls.
const HostServices CountingHost = {CountDeliver, CountTime, CountReport, nullptr,
                                   CountWrite,   nullptr,   CountRead,   CountPrepare,
                                   CountLock,    nullptr,   nullptr};

// The key is what the tests compare; the name gives each record a text to own, so a lost record
// would lose a text too.
ChannelRequest Request(int key, int port) {
  ChannelRequest request;
  request.ChannelKey = key;
  request.PortId = port;
  request.ChannelName = CString("name");
  return request;
}

// Holds a critical section on a thread of its own from construction until destruction.
class LockHeldElsewhere {
 public:
  // Returns only when the new thread holds the section, because heldNow waits for
  // held.set_value(). A second thread is needed since a critical section lets its owner enter
  // again, so a lock taken by the test thread itself would not look busy.
  explicit LockHeldElsewhere(CRITICAL_SECTION& section) {
    std::promise<void> held;
    std::future<void> heldNow = held.get_future();
    holder_ = std::thread([&section, &held, release = release_.get_future()]() mutable {
      EnterCriticalSection(&section);
      held.set_value();
      release.wait();
      LeaveCriticalSection(&section);
    });
    heldNow.wait();
  }
  ~LockHeldElsewhere() {
    // Must come before join(): the holder leaves the section only after this signal, so joining
    // first would wait forever.
    release_.set_value();
    holder_.join();
  }

 private:
  std::promise<void> release_;
  std::thread holder_;
};

class PollCycleListPhase : public ::testing::Test {
 protected:
  PollCycleListPhase() {
    InitializeCriticalSection(&state_.DriverLock);
    // The counter is global and would otherwise carry over from the previous test.
    hostCalls = 0;
  }
  // A LockHeldElsewhere local to a test body is destroyed before the fixture, so the section is
  // free by now.
  ~PollCycleListPhase() override { DeleteCriticalSection(&state_.DriverLock); }

  SchedulingState state_;
};

// Keys 1 and 3 belong to the polled port and would be gone if the cycle had taken anything.
TEST_F(PollCycleListPhase, BusyLockReturnsZeroAndTakesNothing) {
  state_.ValueList.Add(Request(1, 7));
  state_.ValueList.Add(Request(2, 3));
  state_.ParameterList.Add(Request(3, 7));
  {
    LockHeldElsewhere busy(state_.DriverLock);
    EXPECT_EQ(RunPollCycle(CountingHost, state_, 7), 0);
  }
  EXPECT_EQ(KeysOf(state_.ValueList), (std::vector<int>{1, 2}));
  EXPECT_EQ(KeysOf(state_.ParameterList), (std::vector<int>{3}));
  EXPECT_EQ(hostCalls, 0);
}

TEST_F(PollCycleListPhase, EmptyListsReturnOneWithoutWaitingForTheLock) {
  // Held for the whole test: the answer is 1 and not 0 only because the size check returns before
  // the lock is tried.
  LockHeldElsewhere busy(state_.DriverLock);
  EXPECT_EQ(RunPollCycle(CountingHost, state_, 7), 1);
  EXPECT_EQ(hostCalls, 0);
}

// Sizes 4 and 1 take the cycle past its early return, but nothing matches port 3, so both batches
// stay empty and no host call follows.
TEST_F(PollCycleListPhase, OtherPortsRequestsStayInOrder) {
  for (int key = 0; key < 4; ++key) state_.ValueList.Add(Request(key, 7));
  state_.ParameterList.Add(Request(10, 7));
  EXPECT_EQ(RunPollCycle(CountingHost, state_, 3), 1);
  EXPECT_EQ(KeysOf(state_.ValueList), (std::vector<int>{0, 1, 2, 3}));
  EXPECT_EQ(KeysOf(state_.ParameterList), (std::vector<int>{10}));
  EXPECT_EQ(hostCalls, 0);
  EXPECT_TRUE(FreeForOtherThreads(state_.DriverLock));
}

// Allocation 1 is the value batch's room for keys 1 and 3, allocation 2 the parameter batch's room
// for keys 4 and 5. In the second case keys 3 and 1 have already moved when the failure comes, and
// they die with the batch, which leaves key 2.
TEST_F(PollCycleListPhase, RunningOutOfMemoryWhileTakingReleasesTheLock) {
  struct Case {
    const char* failing;
    long allocation;              // the one that fails
    std::vector<int> valuesLeft;  // keys still queued afterwards
    std::vector<int> parametersLeft;
  };
  const Case cases[] = {
      // Nothing was taken yet: both lists as they were.
      {"the value batch", 1, {1, 2, 3}, {4, 5}},
      // The value requests already taken are lost with their batch.
      {"the parameter batch", 2, {2}, {4, 5}},
  };
  for (const Case& c : cases) {
    AllocationWatch watch;
    {
      SchedulingState state;
      InitializeCriticalSection(&state.DriverLock);
      state.ValueList.Add(Request(1, 7));
      state.ValueList.Add(Request(2, 3));
      state.ValueList.Add(Request(3, 7));
      state.ParameterList.Add(Request(4, 7));
      state.ParameterList.Add(Request(5, 7));
      watch.Restart();
      // Armed after the lists are filled, since filling them allocates as well.
      AfxFailNthAllocation(c.allocation);
      EXPECT_THROW(RunPollCycle(CountingHost, state, 7), CMemoryException*) << c.failing;
      EXPECT_TRUE(FreeForOtherThreads(state.DriverLock)) << c.failing;
      EXPECT_EQ(KeysOf(state.ValueList), c.valuesLeft) << c.failing;
      EXPECT_EQ(KeysOf(state.ParameterList), c.parametersLeft) << c.failing;
      EXPECT_EQ(hostCalls, 0);
      DeleteCriticalSection(&state.DriverLock);
    }
    // Checked outside the inner scope, when the lists and their records have been destroyed.
    EXPECT_EQ(watch.Held(), 0) << c.failing;
  }
}

}  // namespace
