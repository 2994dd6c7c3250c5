#include "host/ports/line_settling.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "host/testing/scripted_backend.h"

namespace {

struct SettlingLine {
  explicit SettlingLine(int settleMilliseconds, int timeoutMilliseconds = 1000) {
    auto owned = std::make_unique<ScriptedBackend>(std::deque<std::string>{});
    Line = owned.get();
    Line->LogTo(&Log);
    Settling = std::make_unique<LineSettling>(
        std::move(owned), settleMilliseconds, timeoutMilliseconds, Counters,
        [this](const std::string& bytes) { Drained.push_back(bytes); });
  }
  ScriptedBackend* Line;
  ScriptedBackend::Log Log;
  PortCounters Counters;
  std::vector<std::string> Drained;
  std::unique_ptr<LineSettling> Settling;
};

TEST(LineSettlingTest, AfterAReplyPrepareCostsNothingMore) {
  SettlingLine line(200);
  line.Line->Add("@01RD1E\r");
  EXPECT_EQ(line.Settling->ReadUntil('\r', 1000).Bytes, "@01RD1E\r");
  line.Settling->Prepare();
  EXPECT_EQ(line.Log.ReadTimeouts.size(), 1u);  // the read itself, no draining
  EXPECT_EQ(line.Log.Prepares, 1);
  EXPECT_EQ(line.Counters.DiscardedFrames.load(), 0);
}

// After a read that ended without its terminator, Prepare drains until a read of the
// settle window brings nothing, then prepares the line; the next Prepare is plain again.
// The window starts at --settle or twice the time-out, whichever is longer.
TEST(LineSettlingTest, AfterATimeOutTheLineIsDrainedUntilQuiet) {
  struct Case {
    const char* Name;
    std::string LastRead;  // what the read that timed out returned
    int TimeoutMilliseconds;
    int ExpectedQuietMilliseconds;  // the settle window
  };
  const Case cases[] = {{"nothing came", "", 1000, 2000},
                        {"a reply cut short", "@01RD1E2C", 1000, 2000},
                        {"a short time-out: the settle time", "", 50, 200},
                        {"twice the time-out is longer than the settle time", "", 120, 240}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    SettlingLine line(200, c.TimeoutMilliseconds);
    line.Line->Add(c.LastRead);
    EXPECT_EQ(line.Settling->ReadUntil('\r', c.TimeoutMilliseconds).Bytes, c.LastRead);
    line.Line->Add("@01RD1E2C01A7\r");  // the late reply
    line.Line->Add("@0");               // and bytes without a terminator
    line.Settling->Prepare();
    EXPECT_EQ(line.Drained, (std::vector<std::string>{"@01RD1E2C01A7\r", "@0"}));
    EXPECT_EQ(line.Counters.DiscardedFrames.load(), 2);
    EXPECT_EQ(line.Log.Prepares, 1);
    ASSERT_EQ(line.Log.ReadTimeouts.size(), 4u);  // the read, two pieces, one quiet wait
    for (std::size_t i = 1; i < 4; ++i) {
      EXPECT_LE(line.Log.ReadTimeouts[i], c.ExpectedQuietMilliseconds);
      EXPECT_GE(line.Log.ReadTimeouts[i], c.ExpectedQuietMilliseconds - 50);
    }
    EXPECT_EQ(line.Counters.SettleWindowMilliseconds.load(), c.ExpectedQuietMilliseconds);
    line.Settling->Prepare();
    EXPECT_EQ(line.Log.ReadTimeouts.size(), 4u);
    EXPECT_EQ(line.Log.Prepares, 2);
  }
}

// A line that never goes quiet holds the port at most the window and its limit: here a
// line that brings a piece of noise every 10 ms, against a window of 200 ms and a limit
// of 2 s.
TEST(LineSettlingTest, ALineThatKeepsTalkingIsDrainedForABoundedTime) {
  class Chattering : public ScriptedBackend {
   public:
    Chattering() : ScriptedBackend({}) {}
    PortRead ReadUntil(char terminator, int timeoutMilliseconds) override {
      ScriptedBackend::ReadUntil(terminator, timeoutMilliseconds);
      if (++reads_ == 1) return PortRead::Of("", terminator);
      std::this_thread::sleep_for(std::chrono::milliseconds(std::min(10, timeoutMilliseconds)));
      return PortRead::Of("noise", terminator);
    }

   private:
    int reads_ = 0;
  };
  PortCounters counters;
  LineSettling settling(std::make_unique<Chattering>(), 200, 30, counters);
  EXPECT_EQ(settling.ReadUntil('\r', 30).Bytes, "");
  settling.Prepare();  // returns: bounded by the window and its limit
  EXPECT_GT(counters.DiscardedFrames.load(), 0);
  EXPECT_LE(counters.DiscardedFrames.load(), 221);  // 2.2 s of a piece each 10 ms at most
}

}  // namespace
