#include "bench/side_by_side/exchange_rate.h"

#include <gtest/gtest.h>

namespace {

using std::chrono::microseconds;

// Frames every `periodMicroseconds`, the first at `startMicroseconds`.
FrameTimes EvenFrames(int count, int startMicroseconds, int periodMicroseconds) {
  FrameTimes times;
  const auto origin = std::chrono::steady_clock::time_point{};
  for (int i = 0; i < count; ++i)
    times.push_back(origin + microseconds(startMicroseconds + i * periodMicroseconds));
  return times;
}

struct RateCase {
  const char* What;
  std::vector<FrameTimes> Lines;
  std::size_t Skipped;
  double Expected;  // exchanges per second
};

TEST(SteadyExchangeRate, CountsTheWindowInWhichEveryLineRuns) {
  // A first frame far behind its line's second (a slow start) must not count.
  FrameTimes slowStart = EvenFrames(11, 0, 1000);
  slowStart.insert(slowStart.begin(),
                   std::chrono::steady_clock::time_point{} - microseconds(50000));
  const RateCase cases[] = {
      {"one line at 1 kHz", {EvenFrames(101, 0, 1000)}, 0, 1000},
      {"skipped frames leave the rate alone", {EvenFrames(101, 0, 1000)}, 10, 1000},
      {"a slow first cycle is skipped", {slowStart}, 1, 1000},
      {"two lines in step add up", {EvenFrames(101, 0, 1000), EvenFrames(101, 0, 1000)}, 0, 2000},
      // The second line starts 20 ms late and the first stops 20 ms early: the window is
      // the 60 ms in which both ran, with 60 frames of each line in it.
      {"lines that do not overlap wholly",
       {EvenFrames(81, 0, 1000), EvenFrames(81, 20000, 1000)},
       0,
       2000},
      {"lines of different speeds", {EvenFrames(101, 0, 1000), EvenFrames(51, 0, 2000)}, 0, 1500},
  };
  for (const RateCase& c : cases)
    EXPECT_NEAR(SteadyExchangeRate(c.Lines, c.Skipped), c.Expected, 1e-6) << c.What;
}

TEST(SteadyExchangeRate, NoWindowIsNoRate) {
  EXPECT_EQ(SteadyExchangeRate({}, 0), 0);
  EXPECT_EQ(SteadyExchangeRate({EvenFrames(1, 0, 1000)}, 0), 0);
  EXPECT_EQ(SteadyExchangeRate({EvenFrames(5, 0, 1000)}, 4), 0);
  // Lines that never ran at the same time.
  EXPECT_EQ(SteadyExchangeRate({EvenFrames(5, 0, 1000), EvenFrames(5, 10000, 1000)}, 0), 0);
}

TEST(SpreadOf, MedianAndRange) {
  Spread odd = SpreadOf({1.02, 0.98, 1.00});
  EXPECT_DOUBLE_EQ(odd.Median, 1.00);
  EXPECT_DOUBLE_EQ(odd.Low, 0.98);
  EXPECT_DOUBLE_EQ(odd.High, 1.02);
  Spread even = SpreadOf({4, 1, 3, 2});
  EXPECT_DOUBLE_EQ(even.Median, 2.5);
  EXPECT_DOUBLE_EQ(even.Low, 1);
  EXPECT_DOUBLE_EQ(even.High, 4);
  EXPECT_DOUBLE_EQ(SpreadOf({7}).Median, 7);
}

}  // namespace
