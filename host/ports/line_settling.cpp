/*
 * ReadUntil remembers how the last read ended, with its terminator and time-out; the next Prepare
 * uses them to drain leftovers through Settle before it prepares the wrapped backend.
 */
#include "host/ports/line_settling.h"

#include <algorithm>
#include <chrono>

#include "common/deadline.h"

std::string LineSettling::ReadUntil(char terminator, int timeoutMilliseconds) {
  std::string reply = Wrapped().ReadUntil(terminator, timeoutMilliseconds);
  timedOut_ = reply.empty() || reply.back() != terminator;
  terminator_ = terminator;
  timeoutMilliseconds_ = timeoutMilliseconds;
  return reply;
}

void LineSettling::Prepare() {
  if (timedOut_) {
    timedOut_ = false;
    Settle();
  }
  Wrapped().Prepare();
}

void LineSettling::Settle() {
  const int quiet = std::min(settleMilliseconds_, timeoutMilliseconds_);
  const DeadlineClock::time_point deadline =
      DeadlineAfter(std::chrono::milliseconds(timeoutMilliseconds_));
  // With 200 ms to settle and a 1000 ms time-out, reads wait 200 ms, or what is left.
  for (int left; quiet > 0 && (left = MillisecondsLeft(deadline)) > 0;) {
    std::string piece = Wrapped().ReadUntil(terminator_, std::min(quiet, left));
    if (piece.empty()) return;  // quiet for the settle time
    ++counters_.DiscardedFrames;
    if (drained_) drained_(piece);
  }
}
