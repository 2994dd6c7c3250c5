// Time-outs as deadlines: a wait that is cut into several poll() calls (a read that
// wakes for every chunk of bytes, a write that waits for room) measures each against
// one deadline, so that the whole exchange, not each piece of it, keeps the time-out.
#pragma once

#include <chrono>

using DeadlineClock = std::chrono::steady_clock;

inline DeadlineClock::time_point DeadlineAfter(std::chrono::milliseconds timeout) {
  return DeadlineClock::now() + timeout;
}

// The whole milliseconds until `deadline`, 0 once it has passed: poll()'s time-out.
inline int MillisecondsLeft(DeadlineClock::time_point deadline) {
  auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - DeadlineClock::now());
  return left.count() < 0 ? 0 : static_cast<int>(left.count());
}
