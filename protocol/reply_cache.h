// ReplyCache: the read-values replies of one poll cycle's value phase, by device number.
//
// A flag is non-zero when the slot of that device holds a reply that passed ReplyCheck in
// this cycle; every later value request of the device decodes from that reply instead of
// asking the instrument again. A slot holds a text, so a reply of any length is kept whole
// (also one longer than 255 characters) and nothing is ever written past a slot.
//
// What later requests read is the stored text up to its first zero byte, as from a slot
// that holds the reply followed by a zero byte: a reply with a zero byte in it is damaged,
// and they get less from it, never more. The request that received the reply decodes
// from all of it. Where that text ends is found once, when the reply is stored.
//
// A cycle pays for the devices it uses, not for 256: making the cache zeroes the flags and
// nothing else. A slot's text is made when the first reply of its device is stored, and
// only slots whose flag is set are destroyed or emptied. So a slot's text exists exactly
// while its device's flag is non-zero; StoreReply, the one way a flag is set, keeps that
// true. A cache belongs to one cycle and one thread.
#pragma once

#include <new>

#include "platform/classlib/cstring.h"
#include "protocol/text_range.h"

constexpr int ReplyCacheDeviceCount = 256;

struct ReplyCache;

// One device's slot: storage for its stored reply, made by StoreReply.
class ReplyCacheSlot {
 public:
  ReplyCacheSlot() noexcept {}  // nothing made: the storage stays as it is
  ReplyCacheSlot(const ReplyCacheSlot&) = delete;
  ReplyCacheSlot& operator=(const ReplyCacheSlot&) = delete;

  // The whole reply as it was received.
  // REQUIRES: a reply is stored (the device's flag is set).
  const CString& Reply() const noexcept {
    return *std::launder(reinterpret_cast<const CString*>(storage_));
  }
  // What later requests of the device decode from: the reply up to its first zero byte.
  // REQUIRES: a reply is stored (the device's flag is set).
  TextRange StoredText() const noexcept { return TextRange{Reply().GetString(), storedLength_}; }

 private:
  friend void StoreReply(unsigned char*, int, ReplyCacheSlot&, const CString&) noexcept;
  friend void ClearReplyCache(ReplyCache&) noexcept;

  alignas(CString) unsigned char storage_[sizeof(CString)];
  int storedLength_;  // characters before the reply's first zero byte (all, without one)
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
// Stores `reply` (shared, not copied) as the device's reply and sets its flag; its
// StoredText ends at the reply's first zero byte.
// REQUIRES: deviceNumber in 0 .. 255, its flag is 0, `slot` is that device's slot.
void StoreReply(unsigned char* replyCacheFlags, int deviceNumber, ReplyCacheSlot& slot,
                const CString& reply) noexcept;
