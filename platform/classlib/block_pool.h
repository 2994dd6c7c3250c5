// The blocks behind the shared allocator: small blocks are kept for reuse, the others come
// from the C heap and go back to it.
//
// Most of what the class library allocates is small and short-lived (a channel name, a data
// object, its value records, the one-element array that holds them), and it is often
// released on another thread than the one that made it: a host hands data objects to a
// writer thread that deletes them. The C heap serves that pattern slowly, since the
// releasing thread's caches never feed the allocating one. So a released block of up to
// PooledBlockLimit bytes goes onto a free list of its size class, shared by all threads,
// and the next request of that class takes it from there; only when a list is empty is the
// C heap asked, and only when a list is full does a block go back to it.
//
// Contract:
// - TakeBlock never raises: null means that memory cannot be had. Blocks are aligned as
//   the C heap aligns (alignof(std::max_align_t) where the C heap gives that).
// - GiveBackBlock takes exactly the blocks that TakeBlock returned, once each, from any
//   thread. Thread-safe.
// - The lists hold at most PooledBlocksPerClass blocks per size class, so what the pool
//   keeps is bounded; a kept block stays reachable, so leak checkers do not count it.
// - Under AddressSanitizer a kept block is poisoned until it is handed out again, and only
//   the bytes asked for are usable, so a use after release or beyond the end is reported
//   as it would be for the C heap's blocks.
#pragma once

#include <cstddef>

// The largest request that a free list serves, and the width of each size class.
constexpr std::size_t PooledBlockLimit = 128;
constexpr std::size_t PooledClassWidth = 16;
constexpr int PooledBlocksPerClass = 1024;

void* TakeBlock(std::size_t bytes) noexcept;
void GiveBackBlock(void* block) noexcept;
// Blocks on the free list of the size class that serves `bytes` (0 < bytes <=
// PooledBlockLimit): lets tests see what is kept.
int KeptBlocksFor(std::size_t bytes) noexcept;
