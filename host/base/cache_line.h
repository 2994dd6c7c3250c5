// The size of a cache line, for state that one port's thread writes on every exchange
// and that lies in memory beside what other threads read: kept on cache lines of its own
// (alignas(CacheLineBytes)), a write does not take the line away from every other core
// that reads its neighbour. 64 bytes on the x86 processors the product runs on.
#pragma once

#include <cstddef>

constexpr std::size_t CacheLineBytes = 64;
