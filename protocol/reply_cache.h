// ReplyCache: the read-values replies of one poll cycle's value phase, by device number.
//
// A flag is non-zero when the slot of that device holds a reply that passed ReplyCheck in
// this cycle; every later value request of the device decodes from that reply instead of
// asking the instrument again. Slots are texts, so a reply of any length is kept whole
// (also one longer than 255 characters) and nothing is ever written past a slot.
//
// Clearing costs nothing for devices the cycle did not use: the flags are zeroed and only
// slots that hold a reply are emptied.
#pragma once

#include "platform/classlib/cstring.h"

constexpr int ReplyCacheDeviceCount = 256;

struct ReplyCache {
  unsigned char ReplyCacheFlags[ReplyCacheDeviceCount] = {};
  CString ReplyCacheSlots[ReplyCacheDeviceCount];
};

void ClearReplyCache(ReplyCache& cache);
// The slot of a device number; null outside 0 .. 255.
CString* ReplyCacheSlotFor(ReplyCache& cache, int deviceNumber);
