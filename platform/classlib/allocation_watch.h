// Test helper: counts the shared allocator's allocations over a stretch of a test and
// switches the fault hook off again when the test ends.
#pragma once

#include "platform/classlib/allocator.h"

class AllocationWatch {
 public:
  AllocationWatch() noexcept
      : liveAtStart_(AfxLiveAllocationCount()), totalAtStart_(AfxTotalAllocationCount()) {}
  ~AllocationWatch() { AfxFailNthAllocation(0); }

  // Allocations made since the watch started (or was last restarted).
  long Made() const noexcept { return AfxTotalAllocationCount() - totalAtStart_; }
  // Blocks allocated since the start and not released: 0 when nothing leaked.
  long Held() const noexcept { return AfxLiveAllocationCount() - liveAtStart_; }
  void Restart() noexcept { totalAtStart_ = AfxTotalAllocationCount(); }

 private:
  long liveAtStart_;
  long totalAtStart_;
};
