/*
 * Remembers whether the last read missed its terminator and, if so, has the next Prepare drain the
 * line first. Draining reads go straight to the wrapped backend, so they do not mark another
 * time-out.
 */
#include "host/ports/line_settling.h"

#include <algorithm>
#include <chrono>
#include <climits>

#include "common/deadline.h"

void LineSettling::Write(const std::string& frame, int timeoutMilliseconds) {
  written_ = frame;
  Wrapped().Write(frame, timeoutMilliseconds);
}

PortRead LineSettling::ReadUntil(char terminator, int timeoutMilliseconds) {
  PortRead read = Wrapped().ReadUntil(terminator, timeoutMilliseconds);
  timedOut_ = !read.AtTerminator;
  terminator_ = terminator;
  if (timedOut_) window_.TimedOut(written_, DeadlineClock::now());
  return read;
}

void LineSettling::Prepare() {
  if (timedOut_) {
    // Cleared first, so that a Settle that throws is not repeated by the next Prepare.
    timedOut_ = false;
    Settle();
  }
  Wrapped().Prepare();
}

void LineSettling::Settle() {
  const long long most =
      static_cast<long long>(window_.Milliseconds()) + window_.LimitMilliseconds();
  // Fixed on entry: a window of 200 with a limit of 1000 gives 1200 ms, however much the window
  // grows meanwhile.
  const DeadlineClock::time_point deadline =
      DeadlineAfter(std::chrono::milliseconds(std::min<long long>(most, INT_MAX)));
  for (int left; (left = MillisecondsLeft(deadline)) > 0;) {
    // The window may have grown with the piece before.
    std::string piece =
        Wrapped().ReadUntil(terminator_, std::min(window_.Milliseconds(), left)).Bytes;
    if (piece.empty()) return;  // quiet for the window (or a stop was requested)
    ++counters_.DiscardedFrames;
    if (drained_) drained_(piece);
    window_.PutAside(piece, DeadlineClock::now());
  }
}
