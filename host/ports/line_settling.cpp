#include "host/ports/line_settling.h"

#include <algorithm>
#include <chrono>

#include "common/deadline.h"

PortRead LineSettling::ReadUntil(char terminator, int timeoutMilliseconds) {
  PortRead read = Wrapped().ReadUntil(terminator, timeoutMilliseconds);
  timedOut_ = !read.AtTerminator;
  terminator_ = terminator;
  timeoutMilliseconds_ = timeoutMilliseconds;
  return read;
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
  for (int left; quiet > 0 && (left = MillisecondsLeft(deadline)) > 0;) {
    std::string piece = Wrapped().ReadUntil(terminator_, std::min(quiet, left)).Bytes;
    if (piece.empty()) return;  // quiet for the settle time
    ++counters_.DiscardedFrames;
    if (drained_) drained_(piece);
  }
}
