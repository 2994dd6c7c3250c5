// Small blocks kept on one free list per size class, each list behind a spin lock.
//
// Every block carries a header in front of the caller's bytes:
//
//   [header: next free block, size class][caller's bytes]
//                                        ^ what TakeBlock returns
//
// The header is alignof(std::max_align_t) bytes, so the caller's bytes keep the C heap's
// alignment. The size class of a block from a free list is 0 .. ClassCount - 1 (its room is
// (class + 1) x PooledClassWidth bytes); a larger block is marked as the C heap's and is
// freed when released. A list is locked only to take or put one block, a few instructions,
// so a spin lock serves better than a mutex; a waiter yields its time slice now and then
// so that a holder that was preempted gets on.
#include "platform/classlib/block_pool.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <thread>

#if defined(__SANITIZE_ADDRESS__)
#define CLASSLIB_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define CLASSLIB_ADDRESS_SANITIZER 1
#endif
#endif
#if defined(CLASSLIB_ADDRESS_SANITIZER)
#include <sanitizer/asan_interface.h>
#endif

namespace {

constexpr int ClassCount = static_cast<int>(PooledBlockLimit / PooledClassWidth);
constexpr int HeapBlock = -1;  // the size class of a block that goes back to the C heap
// Spins on a busy list before the waiter yields its time slice.
constexpr int SpinsBeforeYield = 64;

struct alignas(alignof(std::max_align_t)) BlockHeader {
  BlockHeader* nextFree;  // the next block of the same free list, while on it
  int sizeClass;          // 0 .. ClassCount - 1, or HeapBlock
};

// One list per cache line, so that threads using different classes do not contend.
struct alignas(64) FreeList {
  std::atomic<bool> busy{false};
  BlockHeader* first = nullptr;
  int count = 0;
};

FreeList freeLists[ClassCount];

class FreeListLock {
 public:
  explicit FreeListLock(FreeList& list) noexcept : list_(list) {
    int spins = 0;
    while (list_.busy.exchange(true, std::memory_order_acquire)) {
      while (list_.busy.load(std::memory_order_relaxed)) {
        if (++spins == SpinsBeforeYield) {
          spins = 0;
          std::this_thread::yield();
        }
      }
    }
  }
  ~FreeListLock() { list_.busy.store(false, std::memory_order_release); }
  FreeListLock(const FreeListLock&) = delete;
  FreeListLock& operator=(const FreeListLock&) = delete;

 private:
  FreeList& list_;
};

int SizeClassOf(std::size_t bytes) noexcept {
  return bytes == 0 ? 0 : static_cast<int>((bytes - 1) / PooledClassWidth);
}

std::size_t RoomOf(int sizeClass) noexcept {
  return static_cast<std::size_t>(sizeClass + 1) * PooledClassWidth;
}

void MarkKept(void* bytes, std::size_t count) noexcept {
#if defined(CLASSLIB_ADDRESS_SANITIZER)
  ASAN_POISON_MEMORY_REGION(bytes, count);
#else
  (void)bytes;
  (void)count;
#endif
}

void MarkInUse(void* bytes, std::size_t count) noexcept {
#if defined(CLASSLIB_ADDRESS_SANITIZER)
  ASAN_UNPOISON_MEMORY_REGION(bytes, count);
#else
  (void)bytes;
  (void)count;
#endif
}

BlockHeader* NewHeapBlock(std::size_t room, int sizeClass) noexcept {
  void* raw = std::malloc(sizeof(BlockHeader) + room);
  if (raw == nullptr) return nullptr;
  return ::new (raw) BlockHeader{nullptr, sizeClass};
}

}  // namespace

static_assert(PooledBlockLimit % PooledClassWidth == 0, "the classes cover the pooled sizes");
static_assert(sizeof(BlockHeader) % alignof(std::max_align_t) == 0,
              "the caller's bytes keep the C heap's alignment");

void* TakeBlock(std::size_t bytes) noexcept {
  if (bytes > PooledBlockLimit) {
    if (bytes > SIZE_MAX - sizeof(BlockHeader)) return nullptr;
    BlockHeader* header = NewHeapBlock(bytes, HeapBlock);
    return header != nullptr ? header + 1 : nullptr;
  }
  const int sizeClass = SizeClassOf(bytes);
  FreeList& list = freeLists[sizeClass];
  BlockHeader* header;
  {
    FreeListLock lock(list);
    header = list.first;
    if (header != nullptr) {
      list.first = header->nextFree;
      --list.count;
    }
  }
  if (header == nullptr) {
    header = NewHeapBlock(RoomOf(sizeClass), sizeClass);
    if (header == nullptr) return nullptr;
    // A new block's room beyond the bytes asked for is out of bounds, as a kept one's is.
    MarkKept(header + 1, RoomOf(sizeClass));
  }
  MarkInUse(header + 1, bytes);
  return header + 1;
}

void GiveBackBlock(void* block) noexcept {
  BlockHeader* header = static_cast<BlockHeader*>(block) - 1;
  const int sizeClass = header->sizeClass;
  if (sizeClass != HeapBlock) {
    const std::size_t room = RoomOf(sizeClass);
    MarkKept(block, room);
    FreeList& list = freeLists[sizeClass];
    {
      FreeListLock lock(list);
      if (list.count < PooledBlocksPerClass) {
        header->nextFree = list.first;
        list.first = header;
        ++list.count;
        return;
      }
    }
    MarkInUse(block, room);
  }
  header->~BlockHeader();
  std::free(header);
}

int KeptBlocksFor(std::size_t bytes) noexcept {
  FreeList& list = freeLists[SizeClassOf(bytes)];
  FreeListLock lock(list);
  return list.count;
}
