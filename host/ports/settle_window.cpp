/*
 * Computes how long a line must stay quiet after a read time-out, and widens that window when late
 * replies show it is too short. TimedOut records the frame and the moment; PutAside later matches
 * discarded bytes against that record and passes their lateness to Grow. Each new window value is
 * stored in both the atomic and the port's counters.
 */
#include "host/ports/settle_window.h"

#include <algorithm>
#include <climits>

#include "host/ports/reply_matching.h"

namespace {

constexpr long long LimitTimeOuts = 10;
constexpr long long LeastLimitMilliseconds = 2000;
constexpr long long StartingTimeOuts = 2;
constexpr long long MarginMilliseconds = 20;

int Bounded(long long milliseconds) {
  return static_cast<int>(std::min<long long>(milliseconds, INT_MAX));
}

}  // namespace

// The product is formed in long long, so a large time-out cannot overflow before Bounded caps it.
// 100 ms gives 2000, 500 ms gives 5000.
int SettleLimitMilliseconds(int timeoutMilliseconds) {
  return Bounded(std::max(LimitTimeOuts * timeoutMilliseconds, LeastLimitMilliseconds));
}

// A floor of 50 with a time-out of 300 starts at 600; a floor of 0 or less starts at 0.
int StartingSettleWindow(int settleMilliseconds, int timeoutMilliseconds) {
  if (settleMilliseconds <= 0) return 0;
  return std::min(
      Bounded(std::max<long long>(settleMilliseconds, StartingTimeOuts * timeoutMilliseconds)),
      std::max(settleMilliseconds, SettleLimitMilliseconds(timeoutMilliseconds)));
}

std::string SettleProblem(int settleMilliseconds, int timeoutMilliseconds) {
  const int limit = SettleLimitMilliseconds(timeoutMilliseconds);
  if (settleMilliseconds <= limit) return "";
  return "--settle " + std::to_string(settleMilliseconds) +
         ": longer than a settle window may grow (" + std::to_string(limit) +
         " ms with --timeout " + std::to_string(timeoutMilliseconds) +
         ": ten time-outs, at least " + std::to_string(LeastLimitMilliseconds) +
         " ms); the line is drained that long after every read that times out";
}

// A floor above the usual limit raises limit_ to itself, so the window never starts beyond its own
// limit.
SettleWindow::SettleWindow(int settleMilliseconds, int timeoutMilliseconds, PortCounters& counters)
    : window_(StartingSettleWindow(settleMilliseconds, timeoutMilliseconds)),
      limit_(std::max(SettleLimitMilliseconds(timeoutMilliseconds), settleMilliseconds)),
      counters_(counters) {
  counters_.SettleWindowMilliseconds.store(window_.load());
}

void SettleWindow::TimedOut(const std::string& frame, DeadlineClock::time_point when) {
  timedOutFrame_ = frame;
  timedOutAt_ = when;
}

// Bytes that arrived before the recorded time-out say nothing about lateness, and neither does
// another frame's reply.
void SettleWindow::PutAside(const std::string& bytes, DeadlineClock::time_point when) {
  if (timedOutFrame_.empty() || when < timedOutAt_) return;
  if (!ReplyBelongsTo(bytes, timedOutFrame_, ReplyMatch::Command)) return;
  Grow(std::chrono::duration_cast<std::chrono::milliseconds>(when - timedOutAt_).count());
}

// 400 ms late asks for 400 + 200 + 20 = 620 ms; a result no larger than the present window changes
// nothing.
void SettleWindow::Grow(long long lateMilliseconds) {
  const long long covering = lateMilliseconds + lateMilliseconds / 2 + MarginMilliseconds;
  const int grown = Bounded(std::min<long long>(covering, limit_));
  if (grown <= window_.load()) return;
  window_.store(grown);
  counters_.SettleWindowMilliseconds.store(grown);
}
