#include "host/ports/line_settling.h"

#include <gtest/gtest.h>

#include "host/testing/scripted_backend.h"

namespace {

struct SettlingLine {
  explicit SettlingLine(int settleMilliseconds) {
    auto owned = std::make_unique<ScriptedBackend>(std::deque<std::string>{});
    Line = owned.get();
    Line->LogTo(&Log);
    Settling = std::make_unique<LineSettling>(
        std::move(owned), settleMilliseconds, Counters,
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
// settle time brings nothing, then prepares the line; the next Prepare is plain again.
TEST(LineSettlingTest, AfterATimeOutTheLineIsDrainedUntilQuiet) {
  struct Case {
    const char* Name;
    std::string LastRead;  // what the read that timed out returned
    int TimeoutMilliseconds;
    int ExpectedQuietMilliseconds;  // the settle time, bounded by the time-out
  };
  const Case cases[] = {{"nothing came", "", 1000, 200},
                        {"a reply cut short", "@01RD1E2C", 1000, 200},
                        {"a time-out shorter than the settle time", "", 120, 120}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    SettlingLine line(200);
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
    line.Settling->Prepare();
    EXPECT_EQ(line.Log.ReadTimeouts.size(), 4u);
    EXPECT_EQ(line.Log.Prepares, 2);
  }
}

// A line that never goes quiet cannot hold the port past one time-out.
TEST(LineSettlingTest, ALineThatKeepsTalkingIsDrainedForOneTimeOutAtMost) {
  class Chattering : public ScriptedBackend {
   public:
    Chattering() : ScriptedBackend({}) {}
    PortRead ReadUntil(char terminator, int timeoutMilliseconds) override {
      ScriptedBackend::ReadUntil(terminator, timeoutMilliseconds);
      return PortRead::Of(++reads_ == 1 ? "" : "noise", terminator);
    }

   private:
    int reads_ = 0;
  };
  PortCounters counters;
  LineSettling settling(std::make_unique<Chattering>(), 200, counters);
  EXPECT_EQ(settling.ReadUntil('\r', 30).Bytes, "");
  settling.Prepare();  // returns: bounded by the 30 ms time-out
  EXPECT_GT(counters.DiscardedFrames.load(), 0);
}

}  // namespace
