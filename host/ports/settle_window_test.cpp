#include "host/ports/settle_window.h"

#include <gtest/gtest.h>

namespace {

using std::chrono::milliseconds;

const char ReadParameter2[] = "@01RE00140211\r";  // channel 2020 of device 1
const char ValueOfWidth2[] = "@01RE2C0167\r";

TEST(SettleWindowTest, StartsAtTheFloorOrTwiceTheTimeOut) {
  struct Case {
    int Settle, Timeout, Start;
  };
  const Case cases[] = {{200, 100, 200}, {200, 1000, 2000}, {500, 100, 500},
                        {200, 30, 200},  {0, 1000, 0},      {1, 1, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.Settle) + " " + std::to_string(c.Timeout));
    EXPECT_EQ(StartingSettleWindow(c.Settle, c.Timeout), c.Start);
    if (c.Settle == 0) continue;
    PortCounters counters;
    SettleWindow window(c.Settle, c.Timeout, counters);
    EXPECT_EQ(window.Milliseconds(), c.Start);
    EXPECT_EQ(counters.SettleWindowMilliseconds.load(), c.Start);
  }
}

// A floor above the window's limit (ten time-outs, at least 2 s) cannot be kept.
TEST(SettleWindowTest, AFloorAboveTheLimitIsAProblem) {
  EXPECT_EQ(SettleLimitMilliseconds(100), 2000);
  EXPECT_EQ(SettleLimitMilliseconds(1000), 10000);
  EXPECT_EQ(SettleLimitMilliseconds(1000000000), 2147483647);
  EXPECT_EQ(SettleProblem(0, 100), "");
  EXPECT_EQ(SettleProblem(2000, 100), "");
  EXPECT_EQ(SettleProblem(10000, 1000), "");
  EXPECT_EQ(SettleProblem(2001, 100),
            "--settle 2001: longer than a settle window may grow (2000 ms with --timeout 100: "
            "ten time-outs, at least 2000 ms); the line is drained that long after every read "
            "that times out");
  EXPECT_NE(SettleProblem(10001, 1000), "");
}

struct Learning {
  PortCounters Counters;
  SettleWindow Window{200, 100, Counters};
  DeadlineClock::time_point TimedOutAt = DeadlineClock::now();
  Learning() { Window.TimedOut(ReadParameter2, TimedOutAt); }
  void PutAsideAfter(const std::string& bytes, int lateMilliseconds) {
    Window.PutAside(bytes, TimedOutAt + milliseconds(lateMilliseconds));
  }
};

// The late reply of the frame that timed out: the window covers its lateness, and half
// again, and 20 ms more; a reply less late never shrinks it; the limit bounds it.
TEST(SettleWindowTest, GrowsToCoverTheLatenessOfTheFrameThatTimedOut) {
  Learning line;
  line.PutAsideAfter(ValueOfWidth2, 150);
  EXPECT_EQ(line.Window.Milliseconds(), 245);
  EXPECT_EQ(line.Counters.SettleWindowMilliseconds.load(), 245);
  line.PutAsideAfter(ValueOfWidth2, 10);
  EXPECT_EQ(line.Window.Milliseconds(), 245);
  line.PutAsideAfter(ValueOfWidth2, 5000);
  EXPECT_EQ(line.Window.Milliseconds(), 2000);
  EXPECT_EQ(line.Counters.SettleWindowMilliseconds.load(), 2000);
}

// Only what can be the reply of the frame that timed out tells how late the line is.
TEST(SettleWindowTest, LearnsNothingFromWhatIsNotTheLateReply) {
  const char* const notTheReply[] = {"@02RE2C0164\r",  // another device
                                     "@01RD2C0177\r",  // another command
                                     "@01RE4D66\r",    // too short for the width asked
                                     "?x\r",           // garbage
                                     ""};
  for (const char* bytes : notTheReply) {
    SCOPED_TRACE(bytes);
    Learning line;
    line.PutAsideAfter(bytes, 1000);
    EXPECT_EQ(line.Window.Milliseconds(), 200);
  }
  // Before any read timed out, nothing is late.
  PortCounters counters;
  SettleWindow window(200, 100, counters);
  window.PutAside(ValueOfWidth2, DeadlineClock::now() + milliseconds(1000));
  EXPECT_EQ(window.Milliseconds(), 200);
}

}  // namespace
