#include "protocol/reply_cache.h"

#include <gtest/gtest.h>

#include <memory>

#include "platform/classlib/allocation_watch.h"

namespace {

TEST(ReplyCacheTest, HasASlotForEveryDeviceNumberAndNoneOutside) {
  ReplyCache cache;
  EXPECT_EQ(ReplyCacheSlotFor(cache, 0), &cache.ReplyCacheSlots[0]);
  EXPECT_EQ(ReplyCacheSlotFor(cache, 255), &cache.ReplyCacheSlots[255]);
  EXPECT_EQ(ReplyCacheSlotFor(cache, 256), nullptr);
  EXPECT_EQ(ReplyCacheSlotFor(cache, -1), nullptr);
  EXPECT_EQ(ReplyCacheSlotFor(cache, -2147483647 - 1), nullptr);
}

TEST(ReplyCacheTest, ClearingForgetsEveryStoredReplyAndAllocatesNothing) {
  auto cache = std::make_unique<ReplyCache>();
  for (int device : {0, 17, 255}) {
    cache->ReplyCacheFlags[device] = 1;
    *ReplyCacheSlotFor(*cache, device) = CString('A', 300);  // longer than 255 characters
  }
  cache->ReplyCacheFlags[99] = 1;  // a flag alone is forgotten too

  AllocationWatch watch;
  ClearReplyCache(*cache);
  EXPECT_EQ(watch.Made(), 0);
  EXPECT_EQ(watch.Held(), -3);  // the three stored replies were released
  for (int device = 0; device < ReplyCacheDeviceCount; ++device) {
    EXPECT_EQ(cache->ReplyCacheFlags[device], 0) << device;
    EXPECT_TRUE(cache->ReplyCacheSlots[device].IsEmpty()) << device;
  }
}

}  // namespace
