#include "host/ports/reply_matching.h"

#include <gtest/gtest.h>

#include "host/testing/scripted_backend.h"

namespace {

// Frames written by the module (checksums as it computes them).
const char ReadValues1[] = "@01RD17\r";
const char ReadParameter1[] = "@01RE00050112\r";
const char Write1[] = "@01W200142C0111\r";
// Parameter reads of widths 2 and 4 (channels 2020 and 4030 of device 1).
const char ReadParameter2[] = "@01RE00140211\r";
const char ReadParameter4[] = "@01RE001E0466\r";
// RE replies carrying the value alone, of widths 1, 2 and 4 (10, 12 and 16 bytes).
const char ValueOfWidth1[] = "@01RE4D66\r";
const char ValueOfWidth2[] = "@01RE2C0167\r";
const char ValueOfWidth4[] = "@01RE8448000016\r";

struct Case {
  const char* Name;
  const char* Written;
  ReplyMatch Match;
  std::deque<std::string> Arriving;  // what the line gives, frame by frame
  std::string HandedOver;
  std::vector<std::string> Discarded;
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.Name; }

class ReplyMatchingTest : public testing::TestWithParam<Case> {};

TEST_P(ReplyMatchingTest, HandsOverOnlyTheReplyOfTheFrameWritten) {
  const Case& c = GetParam();
  auto line = std::make_unique<ScriptedBackend>(c.Arriving);
  ScriptedBackend::Log log;
  line->LogTo(&log);
  std::vector<std::string> noted;
  PortCounters counters;
  ReplyMatching matching(std::move(line), c.Match, counters,
                         [&noted](const std::string& bytes) { noted.push_back(bytes); });
  matching.Write(c.Written, 1000);
  EXPECT_EQ(matching.ReadUntil('\r', 1000).Bytes, c.HandedOver);
  EXPECT_EQ(noted, c.Discarded);
  EXPECT_EQ(counters.DiscardedFrames.load(), static_cast<long long>(c.Discarded.size()));
  EXPECT_EQ(log.Written, std::vector<std::string>{c.Written});
  // Every read after a discard goes on within what is left of the one time-out.
  for (int timeout : log.ReadTimeouts) EXPECT_LE(timeout, 1000);
}

INSTANTIATE_TEST_SUITE_P(
    Replies, ReplyMatchingTest,
    testing::Values(
        Case{"TheRightReplyAtOnce",
             ReadValues1,
             ReplyMatch::Command,
             {"@01RD1E2C01A7\r"},
             "@01RD1E2C01A7\r",
             {}},
        // The late reply of another device comes first, then the one awaited.
        Case{"AnotherDevicesReplyFirst",
             ReadValues1,
             ReplyMatch::Command,
             {"@03RD1E2C01A5\r", "@01RD1E2C01A7\r"},
             "@01RD1E2C01A7\r",
             {"@03RD1E2C01A5\r"}},
        // A write's reply of the same device is not a read's reply...
        Case{"AWritesReplyBeforeAReadBack",
             ReadParameter1,
             ReplyMatch::Command,
             {"@01W255\r", "@01RE2C0167\r"},
             "@01RE2C0167\r",
             {"@01W255\r"}},
        // ... unless only devices are compared.
        Case{"DevicesOnly",
             ReadParameter1,
             ReplyMatch::Device,
             {"@01W255\r", "@01RE2C0167\r"},
             "@01W255\r",
             {}},
        Case{"DevicesOnlyStillDiscardOtherDevices",
             ReadValues1,
             ReplyMatch::Device,
             {"@02RD1E2C01A4\r", "@01RD1E2C01A7\r"},
             "@01RD1E2C01A7\r",
             {"@02RD1E2C01A4\r"}},
        // A write's reply may carry anything: only its device is compared.
        Case{"AWritesReplyMayCarryAnything",
             Write1,
             ReplyMatch::Command,
             {"@01OK3E\r"},
             "@01OK3E\r",
             {}},
        Case{"AWritesReplyOfAnotherDevice",
             Write1,
             ReplyMatch::Command,
             {"@02W256\r", "@01W255\r"},
             "@01W255\r",
             {"@02W256\r"}},
        // Nothing more comes after a discard: the time-out ends the read, empty.
        Case{"OnlyAnotherDevicesReply",
             ReadValues1,
             ReplyMatch::Command,
             {"@03RD1E2C01A5\r"},
             "",
             {"@03RD1E2C01A5\r"}},
        // What arrived by the time-out is handed over as it is, whatever device it names.
        Case{"AReplyCutShortIsNotJudged",
             ReadValues1,
             ReplyMatch::Command,
             {"@03RD1E2C"},
             "@03RD1E2C",
             {}},
        // Frames too short to name a device or command, and case that differs, are another
        // frame's reply.
        Case{"GarbageAndLowerCase",
             "@0ARD67\r",
             ReplyMatch::Command,
             {"?\r", "@0\r", "@0A\r", "@0aRD1E2C0188\r", "@0ARD1E2C01B8\r"},
             "@0ARD1E2C01B8\r",
             {"?\r", "@0\r", "@0A\r", "@0aRD1E2C0188\r"}},
        // An RE reply too short for the width its frame asked for is another parameter's.
        Case{"AShorterParameterReplyIsAnotherParameters",
             ReadParameter2,
             ReplyMatch::Command,
             {ValueOfWidth1, ValueOfWidth2},
             ValueOfWidth2,
             {ValueOfWidth1}},
        Case{"ShorterForAFloat",
             ReadParameter4,
             ReplyMatch::Command,
             {ValueOfWidth1, ValueOfWidth2, ValueOfWidth4},
             ValueOfWidth4,
             {ValueOfWidth1, ValueOfWidth2}},
        // Characters may follow the value: a longer one is taken...
        Case{"ALongerParameterReplyIsTaken",
             ReadParameter1,
             ReplyMatch::Command,
             {ValueOfWidth4},
             ValueOfWidth4,
             {}},
        // ... unless replies are exactly the value.
        Case{"ExactRefusesALongerParameterReply",
             ReadParameter1,
             ReplyMatch::Exact,
             {ValueOfWidth4, ValueOfWidth2, ValueOfWidth1},
             ValueOfWidth1,
             {ValueOfWidth4, ValueOfWidth2}},
        Case{"ExactStillRefusesAShorterOne",
             ReadParameter2,
             ReplyMatch::Exact,
             {ValueOfWidth1, ValueOfWidth2},
             ValueOfWidth2,
             {ValueOfWidth1}},
        // No length is asked of an RD reply or a write's.
        Case{"ExactLeavesOtherCommandsAsTheyAre",
             Write1,
             ReplyMatch::Exact,
             {"@01OK3E\r"},
             "@01OK3E\r",
             {}},
        // Comparing devices only leaves lengths alone too.
        Case{"DevicesOnlyTakeAnyLength",
             ReadParameter4,
             ReplyMatch::Device,
             {ValueOfWidth1},
             ValueOfWidth1,
             {}},
        Case{"OffHandsOverAnything",
             ReadValues1,
             ReplyMatch::Off,
             {"@03RD1E2C01A5\r"},
             "@03RD1E2C01A5\r",
             {}}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.Name); });

TEST(ReplyMatchingTest, NothingWrittenNothingCompared) {
  PortCounters counters;
  ReplyMatching matching(std::make_unique<ScriptedBackend>(std::deque<std::string>{"@03RD\r"}),
                         ReplyMatch::Command, counters);
  EXPECT_EQ(matching.ReadUntil('\r', 100).Bytes, "@03RD\r");
  EXPECT_EQ(counters.DiscardedFrames.load(), 0);
}

TEST(ReplyMatchingTest, EachReadComparesWithTheLastFrameWritten) {
  auto owned = std::make_unique<ScriptedBackend>(std::deque<std::string>{});
  ScriptedBackend* line = owned.get();
  PortCounters counters;
  ReplyMatching matching(std::move(owned), ReplyMatch::Command, counters);
  matching.Write("@01RD17\r", 100);
  line->Add("@01RD1E\r");
  EXPECT_EQ(matching.ReadUntil('\r', 100).Bytes, "@01RD1E\r");
  matching.Write("@02RD18\r", 100);
  line->Add("@01RD1E\r");  // the first device's once more: not the second's
  line->Add("@02RD1E\r");
  EXPECT_EQ(matching.ReadUntil('\r', 100).Bytes, "@02RD1E\r");
  EXPECT_EQ(counters.DiscardedFrames.load(), 1);
}

TEST(ReplyMatchingTest, ModesAreNamedAsOnTheCommandLine) {
  EXPECT_EQ(ParseReplyMatch("command"), ReplyMatch::Command);
  EXPECT_EQ(ParseReplyMatch("exact"), ReplyMatch::Exact);
  EXPECT_EQ(ParseReplyMatch("device"), ReplyMatch::Device);
  EXPECT_EQ(ParseReplyMatch("off"), ReplyMatch::Off);
  EXPECT_EQ(ParseReplyMatch("Command"), std::nullopt);
  EXPECT_EQ(ParseReplyMatch(""), std::nullopt);
}

}  // namespace
