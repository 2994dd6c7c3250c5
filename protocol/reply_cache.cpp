/*
 * Keeps each device's flag and stored text in step. StoreReply builds the text in the slot's raw
 * storage and sets the flag last, while ClearReplyCache, which the destructor also runs, destroys
 * the flagged texts and zeroes their flags.
 */
#include "protocol/reply_cache.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

ReplyCache::ReplyCache() noexcept { std::memset(ReplyCacheFlags, 0, sizeof ReplyCacheFlags); }

ReplyCache::~ReplyCache() { ClearReplyCache(*this); }

void ClearReplyCache(ReplyCache& cache) noexcept {
  // Flags are looked at a word at a time: a cycle touches few devices, so most words are 0.
  for (int first = 0; first < ReplyCacheDeviceCount; first += sizeof(std::uint32_t)) {
    std::uint32_t word;
    // The last word starts at 252 and ends with flag 255, so no read leaves the array; memcpy
    // works whatever the alignment of the flags.
    std::memcpy(&word, cache.ReplyCacheFlags + first, sizeof word);
    if (word == 0) continue;
    for (int device = first; device < first + static_cast<int>(sizeof word); ++device) {
      if (cache.ReplyCacheFlags[device] == 0) continue;
      std::launder(reinterpret_cast<CString*>(cache.ReplyCacheSlots[device].storage_))->~CString();
      // With the flag down, a later clear or the destructor does not destroy the same text twice.
      cache.ReplyCacheFlags[device] = 0;
    }
  }
}

ReplyCacheSlot* ReplyCacheSlotFor(ReplyCache& cache, int deviceNumber) noexcept {
  if (deviceNumber < 0 || deviceNumber >= ReplyCacheDeviceCount) return nullptr;
  return &cache.ReplyCacheSlots[deviceNumber];
}

void StoreReply(unsigned char* replyCacheFlags, int deviceNumber, ReplyCacheSlot& slot,
                const CString& reply) noexcept {
  // Nothing is destroyed first: over a set flag, the earlier text would never be released.
  new (slot.storage_) CString(reply);
  const int length = reply.GetLength();
  const void* zero = std::memchr(reply.GetString(), '\0', static_cast<std::size_t>(length));
  slot.storedLength_ = zero == nullptr
                           ? length
                           : static_cast<int>(static_cast<const char*>(zero) - reply.GetString());
  replyCacheFlags[deviceNumber] = 1;
}
