// Test support for the scheduling tests: what a list holds, and whether DriverLock is free.
#pragma once

#include <thread>
#include <vector>

#include "platform/kernel/critical_section.h"
#include "requests/request_list.h"

// The ChannelKey of every record, in index order.
inline std::vector<int> KeysOf(const RequestList& list) {
  std::vector<int> keys;
  for (int index = 0; index < list.GetSize(); ++index) keys.push_back(list.GetAt(index).ChannelKey);
  return keys;
}

// True when a thread other than the caller can take the section now.
inline bool FreeForOtherThreads(CRITICAL_SECTION& section) {
  int entered = 0;
  std::thread([&] {
    entered = TryEnterCriticalSection(&section);
    if (entered) LeaveCriticalSection(&section);
  }).join();
  return entered != 0;
}
