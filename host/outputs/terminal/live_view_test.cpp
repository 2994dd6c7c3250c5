/*
 * Runs LiveView against a string stream instead of a terminal and checks the exact control
 * sequences and texts it writes. FakeTerminal supplies the clock, the size and the exchange count,
 * so a test decides when a redraw is due and what the rate should be. The usual pattern is to move
 * the clock, send events, end a cycle and look at what Taken returns, which is only what was
 * written since the call before.
 */
#include "host/outputs/terminal/live_view.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

#include "host/outputs/terminal_writer.h"
#include "host/testing/output_events.h"

namespace {

using testing::EndsWith;
using testing::HasSubstr;
using testing::Not;
using testing::StartsWith;

// A view on a fake terminal, with a clock and an exchange count the test moves.
struct FakeTerminal {
  std::ostringstream Out;
  double Now = 1000;
  long long Exchanges = 0;
  // Last, so that it is destroyed first: its destructor may still write to Out. Its callbacks hold
  // this object's address, so a FakeTerminal has to stay where it was built.
  std::unique_ptr<LiveView> View;

  FakeTerminal() {
    RunDescription run;
    // The same as the initial Now, so that elapsed time counts from 0.
    run.StartTime = 1000;
    run.Cycles = 3;
    run.Channels = {{1, 1, "T1", 1, 500, 2006}};
    View = std::make_unique<LiveView>(Out, run,
                                      LiveView::Surroundings{[this] { return Now; },
                                                             [] {
                                                               return TerminalSize{160, 10};
                                                             },
                                                             [this] { return Exchanges; }});
  }
  // What was written since the last call.
  std::string Taken() {
    std::string text = Out.str();
    Out.str("");
    return text;
  }
};

EventRequest T1() { return KnownRequest(1, 1, 0, 0, 0, "T1"); }

DeliveredData Value(double time, double value) { return DataAt(1, time, {{1, 500, 2006, value}}); }

TEST(LiveViewTest, TakesTheScreenAtTheFirstCycleAndRedrawsItInPlace) {
  FakeTerminal terminal;
  terminal.View->Data(T1(), Value(1000, 42));
  EXPECT_EQ(terminal.Taken(), "");  // nothing before a cycle has ended
  terminal.Now = 1001;
  terminal.Exchanges = 250;
  terminal.View->CycleEnded(1, 1, 1);
  std::string frame = terminal.Taken();
  EXPECT_THAT(frame, StartsWith(std::string(TakeScreenCommands) + "\x1b[H"));
  // 250 exchanges in the one second since the start of the run, measured from the sample the
  // constructor leaves.
  EXPECT_THAT(frame, HasSubstr("pollhost  cycle 1 of 3  250.0 exchanges/s  00:00:01"));
  EXPECT_THAT(frame, HasSubstr("\x1b[K\r\n"));
  EXPECT_THAT(frame, EndsWith("\x1b[K\x1b[J"));  // no line break after the last line

  // Redrawn in place, without taking the screen again.
  terminal.Now = 1002;
  terminal.View->Data(T1(), Value(1002, 43));
  terminal.View->CycleEnded(1, 2, 1);
  frame = terminal.Taken();
  EXPECT_THAT(frame, StartsWith("\x1b[H"));
  EXPECT_THAT(frame, HasSubstr("cycle 2 of 3"));
  // The last value, the minimum and the maximum, in that order, after 42 and then 43.
  EXPECT_THAT(frame, HasSubstr("   43            42            43  "));
}

// The first cycle end draws even though no time has passed. The second comes 0.01 s later and is
// dropped; at 0.06 s enough time has passed, yet a result of 0 draws nothing, and the finished
// cycle after it does.
TEST(LiveViewTest, RedrawsAtMostTwentyTimesASecondAndNotForABusyDriver) {
  FakeTerminal terminal;
  terminal.View->CycleEnded(1, 1, 1);
  EXPECT_NE(terminal.Taken(), "");
  terminal.Now += 0.01;
  terminal.View->CycleEnded(1, 2, 1);
  EXPECT_EQ(terminal.Taken(), "");
  terminal.Now += 0.05;
  terminal.View->CycleEnded(1, 3, 0);
  EXPECT_EQ(terminal.Taken(), "");
  terminal.View->CycleEnded(1, 3, 1);
  EXPECT_THAT(terminal.Taken(), HasSubstr("cycle 3 of 3"));
}

// The count rises by 1000 a second for five seconds and then by 100. At second 10 the window
// reaches back to second 8, so the rate is (5500 - 5300) / 2 = 100; an average over the whole run
// would be 550.
TEST(LiveViewTest, TheExchangeRateIsTakenOverTheLastSeconds) {
  FakeTerminal terminal;
  for (int second = 1; second <= 10; ++second) {
    terminal.Now = 1000 + second;
    terminal.Exchanges = second <= 5 ? 1000 * second : 5000 + 100 * (second - 5);
    terminal.View->CycleEnded(1, second, 1);
  }
  // All ten frames are in this text; the elapsed time picks out the last one, and the leading
  // blanks keep a larger number that ends in 100.0 from matching.
  EXPECT_THAT(terminal.Taken(), HasSubstr("  100.0 exchanges/s  00:00:10"));
}

TEST(LiveViewTest, FinishGivesTheScreenBackAndLeavesTheLastViewOnTheNormalOne) {
  FakeTerminal terminal;
  terminal.View->Data(T1(), Value(1000, 42));
  terminal.View->CycleEnded(1, 1, 1);
  terminal.Taken();
  terminal.Now += 0.01;
  terminal.View->CycleEnded(1, 2, 1);  // too soon to draw: the final view shows it
  terminal.View->Finish();
  std::string text = terminal.Taken();
  std::size_t given = text.find(GiveScreenBackCommands);
  ASSERT_NE(given, std::string::npos);
  // Before the screen is given back, the last frame already shows the cycle that came too soon.
  EXPECT_THAT(text.substr(0, given), HasSubstr("cycle 2 of 3"));
  std::string after = text.substr(given + std::string(GiveScreenBackCommands).size());
  EXPECT_THAT(after, StartsWith("pollhost  cycle 2 of 3"));
  // The copy on the normal screen is plain text, fit to stay in the scroll-back.
  EXPECT_THAT(after, Not(HasSubstr("\x1b")));
  EXPECT_THAT(after, HasSubstr("\n    1      1  T1"));
  EXPECT_THAT(after, EndsWith("\n"));
}

TEST(LiveViewTest, FailuresCountOnTheirRequestsRowAndTheSummaryFollowsTheLastView) {
  FakeTerminal terminal;
  const std::string deviceFailureGbk =
      "\xC9\xE8\xB1\xB8\xBA\xC5\xB3\xAC\xBD\xE7\xA1\xA3";  // "设备号超界。"
  // The failure is passed in as GBK bytes and expected back as UTF-8 with its meaning added.
  terminal.View->Failure(T1(), 1000, deviceFailureGbk);
  terminal.View->Failure(T1(), 1001, deviceFailureGbk);
  terminal.View->CycleEnded(1, 1, 1);
  EXPECT_THAT(terminal.Taken(),
              HasSubstr("        2  " +
                        std::string(u8"设备号超界。(the device number is outside 0 to 255)")));
  // Replaces the text on the row but leaves the count at 2, which the final view below confirms.
  terminal.View->Unserved(T1(), 1002, "the line was closed");
  RunSummary summary;
  summary.Ports = {PortSummary{1, 1, 0, 2, 1, 0, 0}};
  summary.FailuresByText = {{u8"设备号超界。", 2}};
  terminal.View->Summary(summary);
  terminal.View->Finish();
  std::string text = terminal.Taken();
  std::string after = text.substr(text.find(GiveScreenBackCommands));
  EXPECT_THAT(after, HasSubstr("        2  not served: the line was closed\n"));
  EXPECT_THAT(after, HasSubstr("\nsummary: 1 cycle, 0 values, 2 failures, 1 unserved"));
  EXPECT_THAT(
      after,
      EndsWith(std::string(u8"  2 times  设备号超界。(the device number is outside 0 to 255)") +
               "\n"));
}

TEST(LiveViewTest, GivesTheScreenBackWhenTheRunNeverFinished) {
  FakeTerminal terminal;
  terminal.View->CycleEnded(1, 1, 1);
  terminal.Taken();
  // Destroys the view without Finish. The exact comparison shows that the destructor writes the
  // commands and no last frame.
  terminal.View.reset();
  EXPECT_EQ(terminal.Taken(), GiveScreenBackCommands);
}

}  // namespace
