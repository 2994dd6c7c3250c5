// The block pool behind the shared allocator. The tests build a copy of the pool of their
// own (block_pool.cpp is compiled into them), so what they keep and take is theirs alone.
#include "platform/classlib/block_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

namespace {

// Takes `count` blocks of `bytes` and gives them all back: the list of that class then
// holds what it can of them.
void TakeAndGiveBack(std::size_t bytes, int count) {
  std::vector<void*> blocks;
  for (int i = 0; i < count; ++i) blocks.push_back(TakeBlock(bytes));
  for (void* block : blocks) GiveBackBlock(block);
}

TEST(BlockPoolTest, AReleasedSmallBlockServesTheNextRequestOfItsClassOnly) {
  struct Case {
    std::size_t released;
    std::size_t asked;
    bool sameBlock;
  };
  const Case cases[] = {
      {40, 40, true},  {40, 33, true},   {40, 48, true},     // 33 to 48 bytes: one class
      {40, 32, false}, {40, 49, false},  {1, 16, true},      // 1 to 16: the smallest class
      {0, 16, true},   {128, 113, true}, {128, 129, false},  // 129: beyond the pool
  };
  for (const Case& c : cases) {
    // Held meanwhile, so that the list has room for the released block even when full.
    void* spare = TakeBlock(c.released);
    void* released = TakeBlock(c.released);
    GiveBackBlock(released);
    void* taken = TakeBlock(c.asked);
    EXPECT_EQ(taken == released, c.sameBlock) << c.released << " then " << c.asked;
    GiveBackBlock(taken);
    GiveBackBlock(spare);
  }
}

TEST(BlockPoolTest, EachListKeepsABoundedNumberOfBlocks) {
  for (std::size_t bytes : {std::size_t{8}, std::size_t{100}}) {
    TakeAndGiveBack(bytes, PooledBlocksPerClass + 50);
    EXPECT_EQ(KeptBlocksFor(bytes), PooledBlocksPerClass) << bytes << " bytes";
    // Taking blocks empties the list before anything new is made.
    std::vector<void*> blocks;
    for (int i = 0; i < 10; ++i) blocks.push_back(TakeBlock(bytes));
    EXPECT_EQ(KeptBlocksFor(bytes), PooledBlocksPerClass - 10);
    for (void* block : blocks) GiveBackBlock(block);
    EXPECT_EQ(KeptBlocksFor(bytes), PooledBlocksPerClass);
  }
}

TEST(BlockPoolTest, BlocksHoldWhatTheyWereAskedForAndSuitDoubles) {
  std::vector<void*> blocks;
  for (std::size_t bytes = 0; bytes <= 300; ++bytes) {
    unsigned char* block = static_cast<unsigned char*>(TakeBlock(bytes));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % alignof(double), 0u) << bytes;
    std::memset(block, static_cast<int>(bytes & 0xFF), bytes);
    blocks.push_back(block);
  }
  for (std::size_t bytes = 0; bytes <= 300; ++bytes) {
    const unsigned char* block = static_cast<const unsigned char*>(blocks[bytes]);
    for (std::size_t i = 0; i < bytes; ++i) ASSERT_EQ(block[i], bytes & 0xFF) << bytes;
    GiveBackBlock(blocks[bytes]);
  }
}

TEST(BlockPoolTest, ARequestTooLargeForAnySizeGivesNull) {
  EXPECT_EQ(TakeBlock(SIZE_MAX), nullptr);
  EXPECT_EQ(TakeBlock(SIZE_MAX - 8), nullptr);
}

// Blocks made on some threads and given back on others, as a host's writer thread deletes
// the data objects that its port threads made: every block keeps its contents while in use,
// and no block is handed to two users at once.
TEST(BlockPoolTest, BlocksCrossThreadsIntactAndNeverServeTwoUsersAtOnce) {
  constexpr int Producers = 4;
  constexpr int BlocksEach = 20000;
  constexpr std::size_t Sizes[] = {4, 24, 40, 48, 64};
  struct Handed {
    std::atomic<void*> block{nullptr};
  };
  std::vector<Handed> slots(Producers * 64);
  std::atomic<int> mismatches{0};
  std::atomic<int> producersLeft{Producers};

  std::vector<std::thread> threads;
  for (int p = 0; p < Producers; ++p) {
    threads.emplace_back([&, p] {
      for (int i = 0; i < BlocksEach; ++i) {
        const std::size_t bytes = Sizes[i % 5];
        auto* block = static_cast<unsigned char*>(TakeBlock(bytes));
        const unsigned char mark = static_cast<unsigned char>(p * 31 + i);
        std::memset(block, mark, bytes);
        block[0] = static_cast<unsigned char>(bytes);
        block[bytes - 1] = mark;
        Handed& slot = slots[static_cast<std::size_t>(p * 64 + i % 64)];
        void* expected = nullptr;
        while (!slot.block.compare_exchange_weak(expected, block, std::memory_order_release,
                                                 std::memory_order_relaxed)) {
          expected = nullptr;
          std::this_thread::yield();
        }
      }
      producersLeft.fetch_sub(1);
    });
  }
  // The consumer checks each block's marks, overwrites it as its next user would, and
  // gives it back.
  threads.emplace_back([&] {
    for (;;) {
      bool any = false;
      for (Handed& slot : slots) {
        void* raw = slot.block.exchange(nullptr, std::memory_order_acquire);
        if (raw == nullptr) continue;
        any = true;
        auto* block = static_cast<unsigned char*>(raw);
        const std::size_t bytes = block[0];
        const unsigned char mark = block[bytes - 1];
        for (std::size_t i = 1; i + 1 < bytes; ++i) {
          if (block[i] != mark) mismatches.fetch_add(1);
        }
        std::memset(block, 0xEE, bytes);
        GiveBackBlock(block);
      }
      if (!any && producersLeft.load() == 0) {
        bool empty = true;
        for (Handed& slot : slots) empty = empty && slot.block.load() == nullptr;
        if (empty) return;
      }
    }
  });
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(mismatches.load(), 0);
}

#if defined(__SANITIZE_ADDRESS__)
#define BLOCK_POOL_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define BLOCK_POOL_TEST_ASAN 1
#endif
#endif

#if defined(BLOCK_POOL_TEST_ASAN)
// A kept block is off limits as a freed one is, and a block in use ends where its request
// ended, not where its class's room ends.
TEST(BlockPoolDeathTest, AddressSanitizerSeesKeptBlocksAndTheEndOfWhatWasAsked) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        auto* volatile block = static_cast<volatile char*>(TakeBlock(40));
        GiveBackBlock(const_cast<char*>(block));
        block[0] = 1;
      },
      "use-after-poison");
  EXPECT_DEATH(
      {
        auto* volatile block = static_cast<volatile char*>(TakeBlock(40));
        block[40] = 1;  // the class has room for 48
      },
      "use-after-poison");
}
#endif

}  // namespace
