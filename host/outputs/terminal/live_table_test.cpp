#include "host/outputs/terminal/live_table.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>

#include "host/outputs/terminal/screen_text.h"

namespace {

using testing::ElementsAre;
using testing::HasSubstr;

TEST(LiveTableTest, SparklinesScaleTheRecentValuesFromLowestToHighest) {
  struct Case {
    std::deque<double> Values;
    std::string Line;
  };
  const Case cases[] = {
      {{}, ""},
      {{5, 5, 5}, u8"▄▄▄"},
      {{0, 7}, u8"▁█"},
      {{0, 1, 2, 3, 4, 5, 6, 7}, u8"▁▂▃▄▅▆▇█"},
      {{-300, 300, 0}, u8"▁█▅"},
      {{INFINITY, 0, 1, NAN}, u8" ▁█ "},
  };
  for (const Case& one : cases) EXPECT_EQ(Sparkline(one.Values), one.Line);
}

TEST(LiveTableTest, AgesAreShortest) {
  EXPECT_EQ(AgeText(std::nullopt), "-");
  EXPECT_EQ(AgeText(-0.5), "0.0s");  // a clock that went back a little
  EXPECT_EQ(AgeText(0.44), "0.4s");
  EXPECT_EQ(AgeText(12.7), "12s");
  EXPECT_EQ(AgeText(61), "1m");
  EXPECT_EQ(AgeText(7300), "2h");
}

// A table with units has a unit column after the values; a channel without one leaves it
// blank.
TEST(LiveTableTest, AChannelsUnitFollowsItsValue) {
  OutputChannel oven{1, 2, "oven", 1, 500, 2006};
  oven.Unit = u8"°C";
  LiveTable table({oven, {1, 3, "count", 1, 500, 2007}});
  table.Value(1, 2, 100.0, 21.5);
  table.Value(1, 3, 100.0, 4);
  const std::vector<std::string> lines = table.Lines(LiveHeader{1, 1, 0, 0}, 100, 160, 24);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_THAT(lines[1], testing::HasSubstr("value unit " + std::string(10, ' ') + "min"));
  EXPECT_THAT(lines[2], testing::HasSubstr(" 21.5 " + std::string(u8"°C") + "   " +
                                           std::string(9, ' ') + "21.5"));
  EXPECT_THAT(lines[3], testing::HasSubstr(" 4      " + std::string(12, ' ') + "4"));
}

// On a narrow terminal the unit stays beside the value, as the name and the value do.
TEST(LiveTableTest, TheUnitStaysBesideTheValueOnANarrowTerminal) {
  OutputChannel oven{1, 2, "oven", 1, 500, 2006};
  oven.Unit = u8"°C";
  LiveTable table({oven});
  table.Value(1, 2, 100.0, 21.5);
  const std::vector<std::string> lines = table.Lines(LiveHeader{1, 1, 0, 0}, 100, 20, 24);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_THAT(lines[1], testing::HasSubstr("value unit"));
  EXPECT_THAT(lines[2], testing::HasSubstr("21.5 " + std::string(u8"°C")));
  for (const std::string& line : lines) EXPECT_LE(DisplayWidth(line), 20) << line;
}

// A channel with values and one that failed twice.
LiveTable ValuesAndFailures() {
  LiveTable table({{1, 2, "D1 word", 1, 500, 2006}, {1, 9, u8"不存在", 2, 500, 1050}});
  table.Value(1, 2, 100.0, 300);
  table.Value(1, 2, 100.5, -1.5);
  table.Value(1, 2, 101.0, 12.25);
  table.Failure(1, 9, u8"无法从返回数据中得到该通道的数据。通道名 = 不存在");
  table.Failure(1, 9, u8"设备号超界。通道名 = 不存在");
  return table;
}

// One layout pinned: the header, the titles, a channel with values, one that failed.
TEST(LiveTableTest, LaysOutOneRowPerChannelUnderTheHeader) {
  const LiveTable table = ValuesAndFailures();
  LiveHeader header{12, 100, 850, 3725};
  EXPECT_THAT(
      table.Lines(header, 101.25, 160, 24),
      ElementsAre(
          "pollhost  cycle 12 of 100  850.0 exchanges/s  01:02:05  Ctrl-C ends the run",
          " port    key  name            value           min           max  recent             "
          "age  failures  last failure",
          "    1      2  D1 word         12.25          -1.5           300  " +
              std::string(u8"█▁▁") + "               0.2s         0",
          "    1      9  " + std::string(u8"不存在") + std::string(66, ' ') + "-         2  " +
              u8"设备号超界。通道名 = 不存在"));
}

TEST(LiveTableTest, KeepsWithinTheTerminalAndCountsRowsThatDoNotFit) {
  std::vector<OutputChannel> channels;
  for (int key = 1; key <= 6; ++key)
    channels.push_back({1, key, u8"通道 " + std::to_string(key), 1, 500, 2006});
  LiveTable table(channels);
  table.Value(1, 1, 1, 123456789);
  table.Failure(1, 1, std::string(300, 'x'));
  std::vector<std::string> lines = table.Lines(LiveHeader{}, 2, 40, 6);
  ASSERT_EQ(lines.size(), 6u);
  for (const std::string& line : lines) EXPECT_LE(DisplayWidth(line), 40) << line;
  EXPECT_THAT(lines[2], HasSubstr(u8"通道 1"));
  EXPECT_EQ(lines[5], u8"… 3 more channels (a taller terminal sh…");
}

TEST(LiveTableTest, AFailureOfNoRequestAndAValueOfAKeyNotInTheTableGetRowsOfTheirOwn) {
  LiveTable table({{1, 1, "T1", 1, 500, 2006}});
  table.Failure(2, std::nullopt, "port text");
  table.Value(1, 77, 1, 5);
  std::vector<std::string> lines = table.Lines(LiveHeader{}, 1, 200, 24);
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_THAT(lines[3], HasSubstr("    2      -  (no channel) "));
  EXPECT_THAT(lines[3], HasSubstr("1  port text"));
  EXPECT_THAT(lines[4], HasSubstr("   77"));
}

// The pinned layout's table on terminals of several widths: the full layout where it
// fits, else columns narrowed to what they show, else dropped, min and max first; the
// name and the value always stay, and no line is wider than the terminal.
TEST(LiveTableTest, FitsTheTerminalByNarrowingAndDroppingColumns) {
  const LiveTable table = ValuesAndFailures();
  struct Case {
    int Width;
    std::string Titles;
  };
  const Case cases[] = {
      {132,
       " port    key  name            value           min           max  recent             "
       "age  failures  last failure"},
      {80, "port key  name    value  min max  recent            age failures  last failure"},
      {60, "port key  name    value  age failures  last failure"},
      {40, "name    value failures  last failure"},
      {20, "name    value"},
  };
  for (const Case& c : cases) {
    const std::vector<std::string> lines =
        table.Lines(LiveHeader{12, 100, 850, 3725}, 101.25, c.Width, 24);
    ASSERT_EQ(lines.size(), 4u) << c.Width;
    EXPECT_EQ(lines[1], c.Titles) << c.Width;
    for (const std::string& line : lines) EXPECT_LE(DisplayWidth(line), c.Width) << line;
    EXPECT_THAT(lines[2], testing::MatchesRegex(".*D1 word +12\\.25.*")) << c.Width;
    EXPECT_THAT(lines[3], HasSubstr(u8"不存在")) << c.Width;
  }
}

// The layout alone: a long name gives way only once every other column has gone.
TEST(LiveTableTest, TheNameAndTheValueAlwaysStay) {
  LiveColumnNeeds needs;
  needs.Name = 24;
  needs.Value = 13;
  const std::vector<LiveColumnSpace> layout = LiveLayout(needs, 30);
  ASSERT_EQ(layout.size(), 2u);
  EXPECT_EQ(layout[0].Column, LiveColumn::Name);
  EXPECT_EQ(layout[0].Width, 16);  // 16 + 1 + 13 = 30
  EXPECT_EQ(layout[1].Column, LiveColumn::Value);
  EXPECT_EQ(LiveLayout(needs, 5).size(), 2u);
}

}  // namespace
