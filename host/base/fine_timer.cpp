/*
 * Pairs a granted timeBeginPeriod with one timeEndPeriod of the same period, as Windows requires;
 * on other platforms both do nothing.
 */
#include "host/base/fine_timer.h"

#if defined(_WIN32)
#include <windows.h>
// After windows.h, which it needs.
#include <timeapi.h>

namespace {

constexpr UINT TickMilliseconds = 1;

}  // namespace

FineTimer::FineTimer() : granted_(timeBeginPeriod(TickMilliseconds) == TIMERR_NOERROR) {}

FineTimer::~FineTimer() {
  if (granted_) timeEndPeriod(TickMilliseconds);
}
#else
FineTimer::FineTimer() = default;
FineTimer::~FineTimer() = default;
#endif
