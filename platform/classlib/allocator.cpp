// The shared allocator: small blocks kept for reuse, the others from the C heap
// (block_pool.h), with counters and a fault hook for tests.
#include "platform/classlib/allocator.h"

#include <atomic>

#include "platform/classlib/block_pool.h"
#include "platform/classlib/exceptions.h"

namespace {

std::atomic<long> liveAllocations{0};
std::atomic<long> totalAllocations{0};
// Allocations still to go before the one that fails; 0 when the hook is off.
std::atomic<long> allocationsUntilFailure{0};

// True when the fault hook makes this allocation fail. Each allocation takes one step of
// the countdown, so that of several threads exactly one meets the n-th.
bool FaultHookFires() {
  long remaining = allocationsUntilFailure.load(std::memory_order_relaxed);
  while (remaining > 0) {
    if (allocationsUntilFailure.compare_exchange_weak(remaining, remaining - 1,
                                                      std::memory_order_relaxed)) {
      return remaining == 1;
    }
  }
  return false;
}

}  // namespace

void* AfxAllocate(std::size_t bytes) {
  if (FaultHookFires()) AfxThrowMemoryException();
  void* block = TakeBlock(bytes);
  if (block == nullptr) AfxThrowMemoryException();
  liveAllocations.fetch_add(1, std::memory_order_relaxed);
  totalAllocations.fetch_add(1, std::memory_order_relaxed);
  return block;
}

void AfxRelease(void* block) noexcept {
  if (block == nullptr) return;
  liveAllocations.fetch_sub(1, std::memory_order_relaxed);
  GiveBackBlock(block);
}

void AfxFailNthAllocation(long n) {
  allocationsUntilFailure.store(n > 0 ? n : 0, std::memory_order_relaxed);
}

long AfxLiveAllocationCount() { return liveAllocations.load(std::memory_order_relaxed); }

long AfxTotalAllocationCount() { return totalAllocations.load(std::memory_order_relaxed); }
