// The shared allocator: the C heap's blocks, with counters and a fault hook for tests.
//
// The class library takes its blocks from the C heap (malloc and free) and does not keep
// any of its own: the heap's per-thread caches already serve the small, short-lived
// blocks that data objects and strings are made of, on the thread that makes them as on
// the one that frees them, and a library must not put an allocator of its own in front
// of its host's. So memory checkers see every block as the heap's.
//
// The counters are on every allocation of every thread, so they must not be a line of
// memory that all threads write: each thread counts on a stripe of its own cache line,
// chosen in turn when the thread first allocates, and the totals are the sum over the
// stripes. Up to StripeCount threads at once count without sharing a line; beyond that
// a few share one, which costs a little and stays correct (the counts are atomic).
#include "platform/classlib/allocator.h"

#include <atomic>
#include <cstdlib>

#include "platform/classlib/exceptions.h"

namespace {

constexpr int StripeCount = 256;

struct alignas(64) CounterStripe {
  std::atomic<long> Made{0};      // allocations made on the threads of this stripe
  std::atomic<long> Released{0};  // blocks released on them (made on any thread)
};

CounterStripe stripes[StripeCount];
std::atomic<unsigned> nextStripe{0};
// -1 until the thread first counts; a plain value, so that no destructor of the thread's
// runs at its end.
thread_local int stripeOfThisThread = -1;

// Allocations still to go before the one that fails; 0 when the hook is off. Read on
// every allocation and written only while the hook is on: a line of its own, so that
// the stripes' writes do not take it from the readers' caches.
struct alignas(64) FaultCountdown {
  std::atomic<long> Remaining{0};
};
FaultCountdown countdown;

CounterStripe& StripeOfThisThread() {
  int stripe = stripeOfThisThread;
  if (stripe < 0) {
    stripe = static_cast<int>(nextStripe.fetch_add(1, std::memory_order_relaxed) % StripeCount);
    stripeOfThisThread = stripe;
  }
  return stripes[stripe];
}

// True when the fault hook makes this allocation fail. Each allocation takes one step of
// the countdown, so that of several threads exactly one meets the n-th.
bool FaultHookFires() {
  long remaining = countdown.Remaining.load(std::memory_order_relaxed);
  while (remaining > 0) {
    if (countdown.Remaining.compare_exchange_weak(remaining, remaining - 1,
                                                  std::memory_order_relaxed)) {
      return remaining == 1;
    }
  }
  return false;
}

}  // namespace

void* AfxAllocate(std::size_t bytes) {
  if (FaultHookFires()) AfxThrowMemoryException();
  // A request of 0 bytes still gets a block of its own (malloc(0) may answer null).
  void* block = std::malloc(bytes != 0 ? bytes : 1);
  if (block == nullptr) AfxThrowMemoryException();
  StripeOfThisThread().Made.fetch_add(1, std::memory_order_relaxed);
  return block;
}

void AfxRelease(void* block) noexcept {
  if (block == nullptr) return;
  StripeOfThisThread().Released.fetch_add(1, std::memory_order_relaxed);
  std::free(block);
}

void AfxFailNthAllocation(long n) {
  countdown.Remaining.store(n > 0 ? n : 0, std::memory_order_relaxed);
}

long AfxLiveAllocationCount() {
  long live = 0;
  for (const CounterStripe& stripe : stripes) {
    live += stripe.Made.load(std::memory_order_relaxed) -
            stripe.Released.load(std::memory_order_relaxed);
  }
  return live;
}

long AfxTotalAllocationCount() {
  long total = 0;
  for (const CounterStripe& stripe : stripes) total += stripe.Made.load(std::memory_order_relaxed);
  return total;
}
