// SchedulingState: what intake, the poll cycles and the driver function share across host
// threads: the two request lists, the lock that guards them, and the read-back switch.
//
// The module owns the one instance (driver/module_state.h) from load to unload and hands it
// to every operation; nothing in requests/ keeps state of its own.
//
// - ValueList holds value requests (code 500), ParameterList parameter requests (code 300).
//   Both are read and changed only under DriverLock, except that Startup empties them
//   before the lock exists and a poll cycle reads their sizes unlocked (SizeUnlocked).
// - DriverLock exists between Startup (InitializeCriticalSection) and Shutdown
//   (DeleteCriticalSection). Nobody holds it across instrument traffic or a host call.
// - ReadBackOff: 1 = a successful parameter write is not read back, 0 = it is (the value
//   after Startup). Written under DriverLock, read by the parameter phase without it.
#pragma once

#include <atomic>

#include "platform/kernel/critical_section.h"
#include "requests/request_list.h"

struct SchedulingState {
  RequestList ValueList;  // constructed first, destroyed last
  RequestList ParameterList;
  CRITICAL_SECTION DriverLock;
  std::atomic<unsigned char> ReadBackOff{0};
};

// Leaves a critical section when the scope ends, however it ends (an exception raised while
// the lock is held must not leave it held).
class CriticalSectionExit {
 public:
  explicit CriticalSectionExit(CRITICAL_SECTION& section) noexcept : section_(section) {}
  ~CriticalSectionExit() { LeaveCriticalSection(&section_); }
  CriticalSectionExit(const CriticalSectionExit&) = delete;
  CriticalSectionExit& operator=(const CriticalSectionExit&) = delete;

 private:
  CRITICAL_SECTION& section_;
};
