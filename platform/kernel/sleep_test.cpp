#include "platform/kernel/sleep.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

// What Sleep(1), the module's pause after every exchange, costs (measured with 500 calls,
// not asserted here):
// - Linux (nanosleep): 1.08 ms;
// - wine 8 on Linux: 1.07 ms (wine waits on the host's own timers);
// - Windows itself counts the wait in ticks of the system timer: Sleep(1) ends at the next
//   tick, anywhere from next to nothing up to 15.6 ms at the default tick; in a host
//   process that has asked for 1 ms ticks (timeBeginPeriod(1)) about 1 to 2 ms. A cycle of
//   many exchanges costs as many pauses, so a host polling on Windows wants the fine tick.
#if defined(_WIN32)
// A wait counted in ticks may end up to one tick (15.6 ms by default) before the time asked.
constexpr std::chrono::microseconds MayEndEarlyBy(15625);
#else
constexpr std::chrono::microseconds MayEndEarlyBy(0);
#endif

// A lower bound only: how much longer than asked a wait lasts depends on the machine's load.
TEST(SleepTest, WaitsAtLeastTheTimeAskedLessOneTimerTick) {
  for (unsigned long milliseconds : {0ul, 1ul, 20ul, 50ul}) {
    const auto start = std::chrono::steady_clock::now();
    Sleep(milliseconds);
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, std::chrono::milliseconds(milliseconds) - MayEndEarlyBy)
        << milliseconds << " ms";
  }
}

}  // namespace
