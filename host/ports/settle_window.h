// SettleWindow: how long a port's line must have been quiet, after a read that timed out,
// before the next frame goes out; it learns from the line how late its replies come.
//
// A reply that comes after its read gave up on it is still on its way when the next frame
// goes out; read then, it would be taken for that frame's answer, and when both are
// parameter reads of one device with fitting lengths, reply matching cannot tell them
// apart (an RE reply names no address). Line settling (line_settling.h) therefore drains
// the line after a time-out until it has been quiet for this window.
//
// - The window starts at the larger of the floor (--settle) and twice the time-out, so
//   that a reply up to three time-outs after its frame is drained from the start.
// - When a frame that was put aside (drained while settling, or discarded by reply
//   matching) is the reply of the frame whose read last timed out (its device, command
//   letters and a fitting length), it came `lateness` after that time-out: the window
//   grows to the lateness and half of it again, and 20 ms more, never past the limit.
// - The limit is ten time-outs, at least 2 s; a floor above it is refused (SettleProblem).
// - The window never shrinks during a run: a line that once answered that late may again.
//
// The port's thread makes every call but Milliseconds, which any thread may read (the
// summary); the window is also published in the port's counters.
#pragma once

#include <atomic>
#include <string>

#include "common/deadline.h"
#include "host/ports/port_counters.h"

// The longest a settle window may grow with the reply time-out `timeoutMilliseconds`.
int SettleLimitMilliseconds(int timeoutMilliseconds);
// Where a window with the floor `settleMilliseconds` starts.
int StartingSettleWindow(int settleMilliseconds, int timeoutMilliseconds);
// Why a floor of `settleMilliseconds` (--settle) cannot be kept with that time-out, or ""
// when it can (0, no settling, always can).
std::string SettleProblem(int settleMilliseconds, int timeoutMilliseconds);

class SettleWindow {
 public:
  // `counters` are the port's, and outlive the window.
  SettleWindow(int settleMilliseconds, int timeoutMilliseconds, PortCounters& counters);

  int Milliseconds() const { return window_.load(); }
  int LimitMilliseconds() const { return limit_; }
  // The read that followed writing `frame` ended at its time-out, at `when`.
  void TimedOut(const std::string& frame, DeadlineClock::time_point when);
  // `bytes` were put aside as not belonging to the frame just written; they arrived at
  // `when`. Grows the window when they are the late reply of the frame that timed out.
  void PutAside(const std::string& bytes, DeadlineClock::time_point when);

 private:
  void Grow(long long lateMilliseconds);

  std::atomic<int> window_;
  int limit_;
  PortCounters& counters_;
  std::string timedOutFrame_;  // empty: no read has timed out yet
  DeadlineClock::time_point timedOutAt_{};
};
