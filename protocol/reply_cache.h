// ReplyCache: the read-values replies of one poll cycle's value phase, by device number.
//
// A flag is non-zero when the slot of that device holds a reply that passed ReplyCheck in
// this cycle; every later value request of the device decodes from that reply instead of
// asking the instrument again. A slot holds a text, so a reply of any length is kept whole
// (also one longer than 255 characters) and nothing is ever written past a slot.
//
// A cycle pays for the devices it uses, not for 256: making the cache zeroes the flags and
// nothing else. A slot's text is made when the first reply of its device is stored, and
// only slots whose flag is set are destroyed or emptied. So a slot's text exists exactly
// while its device's flag is non-zero; StoreReply, the one way a flag is set, keeps that
// true. A cache belongs to one cycle and one thread.
#pragma once

#include <new>

#include "platform/classlib/cstring.h"

constexpr int ReplyCacheDeviceCount = 256;

struct ReplyCache;

// One device's slot: storage for its stored reply, made by StoreReply.
class ReplyCacheSlot {
 public:
  ReplyCacheSlot() noexcept {}  // nothing made: the storage stays as it is
  ReplyCacheSlot(const ReplyCacheSlot&) = delete;
  ReplyCacheSlot& operator=(const ReplyCacheSlot&) = delete;

  // REQUIRES: a reply is stored (the device's flag is set).
  const CString& Reply() const noexcept {
    return *std::launder(reinterpret_cast<const CString*>(storage_));
  }

 private:
  friend void StoreReply(unsigned char*, int, ReplyCacheSlot&, const CString&) noexcept;
  friend void ClearReplyCache(ReplyCache&) noexcept;

  alignas(CString) unsigned char storage_[sizeof(CString)];
};

struct ReplyCache {
  ReplyCache() noexcept;  // every flag 0, no slot made
  ~ReplyCache();          // destroys the slots whose flag is set
  ReplyCache(const ReplyCache&) = delete;
  ReplyCache& operator=(const ReplyCache&) = delete;

  unsigned char ReplyCacheFlags[ReplyCacheDeviceCount];
  ReplyCacheSlot ReplyCacheSlots[ReplyCacheDeviceCount];
};

// Forgets every stored reply: the slots whose flag is set are destroyed, every flag is 0.
void ClearReplyCache(ReplyCache& cache) noexcept;
// The slot of a device number; null outside 0 .. 255.
ReplyCacheSlot* ReplyCacheSlotFor(ReplyCache& cache, int deviceNumber) noexcept;
// Stores `reply` (shared, not copied) as the device's reply and sets its flag.
// REQUIRES: deviceNumber in 0 .. 255, its flag is 0, `slot` is that device's slot.
void StoreReply(unsigned char* replyCacheFlags, int deviceNumber, ReplyCacheSlot& slot,
                const CString& reply) noexcept;
