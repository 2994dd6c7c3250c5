#include "platform/classlib/allocator.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/classlib/allocation_watch.h"
#include "platform/classlib/exceptions.h"

namespace {

// Allocates one block and releases it; false when the allocation raised the memory
// exception.
bool AllocationSucceeds() {
  try {
    AfxRelease(AfxAllocate(16));
    return true;
  } catch (CMemoryException* failure) {
    // The exception is a heap object thrown by pointer, so the catcher has to dispose of it.
    failure->Delete();
    return false;
  }
}

TEST(AllocatorTest, CountsLiveAndTotalAllocations) {
  AllocationWatch watch;
  void* first = AfxAllocate(8);
  void* second = AfxAllocate(0);  // a zero-byte request still gives a distinct block
  EXPECT_NE(first, second);
  EXPECT_EQ(watch.Held(), 2);
  AfxRelease(first);
  AfxRelease(second);
  // Must not lower the live count: two blocks made and two released give 0, and a counted null
  // would give -1.
  AfxRelease(nullptr);
  EXPECT_EQ(watch.Held(), 0);
  EXPECT_EQ(watch.Made(), 2);
}

TEST(AllocatorTest, FaultHookFailsExactlyTheNthAllocationOnce) {
  AllocationWatch watch;
  AfxFailNthAllocation(3);
  EXPECT_TRUE(AllocationSucceeds());
  EXPECT_TRUE(AllocationSucceeds());
  EXPECT_FALSE(AllocationSucceeds());
  EXPECT_TRUE(AllocationSucceeds()) << "the hook fires once";
  EXPECT_EQ(watch.Held(), 0);
  EXPECT_EQ(watch.Made(), 3) << "a refused allocation is not counted";
}

TEST(AllocatorTest, FaultHookCanBeSwitchedOff) {
  AllocationWatch watch;
  AfxFailNthAllocation(1);
  // Replaces the armed countdown of 1, which would otherwise refuse the very next allocation.
  AfxFailNthAllocation(0);
  EXPECT_TRUE(AllocationSucceeds());
  AfxFailNthAllocation(-5);  // not a position: off as well
  EXPECT_TRUE(AllocationSucceeds());
}

TEST(AllocatorTest, FaultHookFailsOneAllocationAmongManyThreads) {
  AllocationWatch watch;
  constexpr int kThreads = 8;
  constexpr int kAllocationsEach = 500;
  std::atomic<int> failures{0};
  // Position 2000 of 4000 allocations, so the countdown runs out while threads may be competing
  // for it.
  AfxFailNthAllocation(kThreads * kAllocationsEach / 2);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kAllocationsEach; ++i) {
        if (!AllocationSucceeds()) failures.fetch_add(1);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 1);
  EXPECT_EQ(watch.Held(), 0);
  // 4000 attempts less the one refused: 3999.
  EXPECT_EQ(watch.Made(), kThreads * kAllocationsEach - 1);
}

// What a host does with data objects: made on the port threads, released on another
// (the writer's). More threads than the counters have stripes, so that some share one.
TEST(AllocatorTest, CountsStayExactWhenBlocksAreReleasedOnOtherThreads) {
  AllocationWatch watch;
  constexpr int kMakers = 300;
  constexpr int kBlocksEach = 40;
  std::vector<std::vector<void*>> made(kMakers);
  std::vector<std::thread> makers;
  for (int t = 0; t < kMakers; ++t) {
    makers.emplace_back([&made, t] {
      for (int i = 0; i < kBlocksEach; ++i) made[t].push_back(AfxAllocate(24));
    });
  }
  for (std::thread& thread : makers) thread.join();
  EXPECT_EQ(watch.Held(), kMakers * kBlocksEach);
  std::thread releaser([&made] {
    for (const auto& blocks : made) {
      for (void* block : blocks) AfxRelease(block);
    }
  });
  releaser.join();
  EXPECT_EQ(watch.Held(), 0);
  EXPECT_EQ(watch.Made(), kMakers * kBlocksEach);
}

#if defined(__SANITIZE_ADDRESS__)
#define ALLOCATOR_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ALLOCATOR_TEST_ASAN 1
#endif
#endif

#if defined(ALLOCATOR_TEST_ASAN)
// The class library's blocks are the C heap's, so AddressSanitizer sees what is done
// wrong with them as it would with any block: nothing of the library hides a release
// or keeps a released block reachable.
TEST(AllocatorDeathTest, AddressSanitizerSeesFaultsWithTheLibrarysBlocks) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        void* block = AfxAllocate(40);
        AfxRelease(block);
        AfxRelease(block);
      },
      "double-free");
  EXPECT_DEATH(
      {
        auto* volatile block = static_cast<volatile char*>(AfxAllocate(40));
        AfxRelease(const_cast<char*>(block));
        block[0] = 1;
      },
      "heap-use-after-free");
  EXPECT_DEATH(
      {
        auto* volatile block = static_cast<volatile char*>(AfxAllocate(40));
        block[40] = 1;
      },
      "heap-buffer-overflow");
}
#endif

}  // namespace
