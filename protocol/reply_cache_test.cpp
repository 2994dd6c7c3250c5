/*
 * Exercises the cache on its own, without a port or a request: which device numbers have a slot,
 * how a new cache starts, what storing keeps and where the later view ends. The last tests follow
 * the stored texts until clearing or destruction releases them. Ownership shows in allocation
 * counts, so each watch starts once the setup it should not count is done.
 */
#include "protocol/reply_cache.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "platform/classlib/allocation_watch.h"

namespace {

// Devices at both ends and on both sides of the boundaries the flags are scanned by.
const std::vector<int> SpreadDevices = {0, 3, 4, 7, 8, 17, 127, 128, 252, 255};

TEST(ReplyCacheTest, HasASlotForEveryDeviceNumberAndNoneOutside) {
  ReplyCache cache;
  EXPECT_EQ(ReplyCacheSlotFor(cache, 0), &cache.ReplyCacheSlots[0]);
  EXPECT_EQ(ReplyCacheSlotFor(cache, 255), &cache.ReplyCacheSlots[255]);
  EXPECT_EQ(ReplyCacheSlotFor(cache, 256), nullptr);
  EXPECT_EQ(ReplyCacheSlotFor(cache, -1), nullptr);
  // The lowest int, written as a difference because 2147483648 does not fit an int.
  EXPECT_EQ(ReplyCacheSlotFor(cache, -2147483647 - 1), nullptr);
}

// The cache is made on top of whatever the memory held before (as a cycle's cache on a
// reused stack): every flag must read 0 all the same.
TEST(ReplyCacheTest, ANewCacheHoldsNoReplyWhateverItsMemoryHeld) {
  alignas(ReplyCache) unsigned char memory[sizeof(ReplyCache)];
  // A non-zero fill makes any flag the constructor missed show up as set.
  std::fill(std::begin(memory), std::end(memory), 0xA5);
  AllocationWatch watch;
  auto* cache = new (memory) ReplyCache;
  for (int device = 0; device < ReplyCacheDeviceCount; ++device) {
    EXPECT_EQ(cache->ReplyCacheFlags[device], 0) << device;
  }
  // Placement new needs an explicit destructor call. With every flag 0 it must leave the slots
  // alone, whose 0xA5 bytes are no CString.
  cache->~ReplyCache();
  EXPECT_EQ(watch.Made(), 0);
}

TEST(ReplyCacheTest, AStoredReplyIsSharedWholeAndSetsTheFlag) {
  ReplyCache cache;
  const CString reply('A', 300);  // longer than 255 characters
  // Started after the reply has its buffer, so an allocation counted here could come only from
  // storing it.
  AllocationWatch watch;
  StoreReply(cache.ReplyCacheFlags, 17, *ReplyCacheSlotFor(cache, 17), reply);
  EXPECT_EQ(watch.Made(), 0);
  EXPECT_EQ(cache.ReplyCacheFlags[17], 1);
  EXPECT_EQ(cache.ReplyCacheSlots[17].Reply().GetLength(), 300);
  // Equal lengths would also fit a copy; the same buffer proves sharing.
  EXPECT_EQ(cache.ReplyCacheSlots[17].Reply().BufferIdentity(), reply.BufferIdentity());
  EXPECT_EQ(cache.ReplyCacheSlots[17].StoredText().Chars, reply.GetString());
  EXPECT_EQ(cache.ReplyCacheSlots[17].StoredText().Count, 300);
  for (int device = 0; device < ReplyCacheDeviceCount; ++device) {
    if (device != 17) {
      EXPECT_EQ(cache.ReplyCacheFlags[device], 0) << device;
    }
  }
}

// Later requests read up to the first zero byte; the whole reply stays stored, not copied.
TEST(ReplyCacheTest, TheStoredTextEndsAtTheFirstZeroByte) {
  struct Case {
    std::string reply;
    int storedLength;
  };
  const Case cases[] = {
      {std::string("@01RD1E2C0\0FFAB7C\r", 18), 10},
      {std::string("@01RD1E\0\02C\r", 12), 7},
      {std::string("\0@01RD17\r", 9), 0},
      {"@01RD1E2C01FF16\r", 16},
      {std::string(300, 'A') + std::string(1, '\0') + "B", 300},  // past a 256-byte slot
  };
  for (const Case& c : cases) {
    ReplyCache cache;
    // The explicit length carries the characters after a zero byte into the reply; a reply that
    // begins with one is stored whole, yet its view is empty.
    const CString reply(c.reply.data(), static_cast<int>(c.reply.size()));
    StoreReply(cache.ReplyCacheFlags, 9, cache.ReplyCacheSlots[9], reply);
    const TextRange stored = cache.ReplyCacheSlots[9].StoredText();
    EXPECT_EQ(stored.Chars, reply.GetString()) << c.storedLength;
    EXPECT_EQ(stored.Count, c.storedLength);
    EXPECT_EQ(cache.ReplyCacheSlots[9].Reply().GetLength(), static_cast<int>(c.reply.size()));
  }
}

TEST(ReplyCacheTest, ClearingForgetsEveryStoredReplyAndTheCacheServesAgain) {
  auto cache = std::make_unique<ReplyCache>();
  AllocationWatch watch;
  // Flags 0 and 3 share the first word scanned, 4 and 7 the second, 252 and 255 the last, so
  // clearing meets words with several flags set.
  for (int device : SpreadDevices) {
    StoreReply(cache->ReplyCacheFlags, device, cache->ReplyCacheSlots[device],
               CString('0' + device % 10, 20 + device));
  }
  // The temporaries are gone by now, so what is still held belongs to the slots, one buffer each.
  EXPECT_EQ(watch.Held(), static_cast<long>(SpreadDevices.size()));

  watch.Restart();
  ClearReplyCache(*cache);
  EXPECT_EQ(watch.Made(), 0);
  EXPECT_EQ(watch.Held(), 0);  // every stored reply was released
  for (int device = 0; device < ReplyCacheDeviceCount; ++device) {
    EXPECT_EQ(cache->ReplyCacheFlags[device], 0) << device;
  }

  // Device 4 was stored before the clear; its flag is 0 again, as StoreReply requires.
  StoreReply(cache->ReplyCacheFlags, 4, cache->ReplyCacheSlots[4], CString("@04RD14\r"));
  EXPECT_EQ(cache->ReplyCacheSlots[4].Reply(), "@04RD14\r");
}

TEST(ReplyCacheTest, EndingTheCycleReleasesEveryStoredReply) {
  // Declared outside the block, so it can still be read after the cache's destructor has run.
  AllocationWatch watch;
  {
    ReplyCache cache;
    for (int device : SpreadDevices) {
      StoreReply(cache.ReplyCacheFlags, device, cache.ReplyCacheSlots[device],
                 CString('B', 10 + device));
    }
  }
  EXPECT_EQ(watch.Held(), 0);
}

}  // namespace
