// The one allocator of the process, shared by the module and every host.
//
// Contract:
// - Objects (through CObject's operator new and delete), string buffers and array storage
//   all come from here, so either side may free what the other made.
// - AfxAllocate never returns null: when memory cannot be had it raises the class
//   library's memory exception (a CMemoryException*, see exceptions.h).
// - Blocks are the C heap's (malloc), aligned as it aligns them; AfxRelease gives them
//   back to it (free). AfxRelease(nullptr) does nothing.
// - Exception objects do not come from here (they must be makeable when this allocator
//   refuses), so they neither count in the balance nor fail through the test hook.
#pragma once

#include <cstddef>

#include "platform/classlib/classlib_api.h"

CLASSLIB_API void* AfxAllocate(std::size_t bytes);
CLASSLIB_API void AfxRelease(void* block) noexcept;

// Test hooks. Thread-safe. The counters are kept per thread (allocator.cpp): counting
// takes no lock and, for up to 256 threads at once, writes no line of memory that
// another thread writes.
// AfxFailNthAllocation(n), n >= 1: the n-th allocation from now fails (once), raising the
// memory exception; n = 0 switches the hook off.
CLASSLIB_API void AfxFailNthAllocation(long n);
// Blocks allocated and not yet released: a balance for leak checks.
CLASSLIB_API long AfxLiveAllocationCount();
// Allocations made since the process started (refused ones not counted): sizes
// fault-injection sweeps.
CLASSLIB_API long AfxTotalAllocationCount();
