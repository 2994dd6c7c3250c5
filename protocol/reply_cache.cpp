#include "protocol/reply_cache.h"

#include <cstring>

void ClearReplyCache(ReplyCache& cache) {
  std::memset(cache.ReplyCacheFlags, 0, sizeof cache.ReplyCacheFlags);
  for (CString& slot : cache.ReplyCacheSlots) {
    if (!slot.IsEmpty()) slot.Empty();
  }
}

CString* ReplyCacheSlotFor(ReplyCache& cache, int deviceNumber) {
  if (deviceNumber < 0 || deviceNumber >= ReplyCacheDeviceCount) return nullptr;
  return &cache.ReplyCacheSlots[deviceNumber];
}
