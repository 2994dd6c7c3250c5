#include "host/outputs/terminal/live_table.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>

#include "host/outputs/terminal/screen_text.h"

namespace {

using testing::ElementsAre;
using testing::HasSubstr;

// Covers no values, equal values, full steps, a value half way between two bars, and values that
// are not finite, which leave a blank and do not stretch the scale.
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
  // The unit column is 4 wide because of its title, so the two columns of the unit are followed by
  // 2 blanks of padding and 1 between columns; "21.5" then has 9 blanks before it in a column of
  // 13.
  EXPECT_THAT(lines[2], testing::HasSubstr(" 21.5 " + std::string(u8"°C") + "   " +
                                           std::string(9, ' ') + "21.5"));
  EXPECT_THAT(lines[3], testing::HasSubstr(" 4      " + std::string(12, ' ') + "4"));
}

// One layout pinned: the header, the titles, a channel with values, one that failed.
TEST(LiveTableTest, LaysOutOneRowPerChannelUnderTheHeader) {
  LiveTable table({{1, 2, "D1 word", 1, 500, 2006}, {1, 9, u8"不存在", 2, 500, 1050}});
  table.Value(1, 2, 100.0, 300);
  table.Value(1, 2, 100.5, -1.5);
  // The bars scale from -1.5 to 300, so 12.25 gives 13.75 / 301.5 * 7, about 0.3, and shares the
  // lowest bar with -1.5.
  table.Value(1, 2, 101.0, 12.25);
  table.Failure(1, 9, u8"无法从返回数据中得到该通道的数据。通道名 = 不存在");
  table.Failure(1, 9, u8"设备号超界。通道名 = 不存在");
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

// The size is 40 by 6: after the header and titles, 3 of the 6 rows fit beside the line that
// counts the others. The 300 letters of failure text force the first row to be cut.
TEST(LiveTableTest, KeepsWithinTheTerminalAndCountsRowsThatDoNotFit) {
  std::vector<OutputChannel> channels;
  for (int key = 1; key <= 6; ++key)
    channels.push_back({1, key, u8"通道 " + std::to_string(key), 1, 500, 2006});
  LiveTable table(channels);
  table.Value(1, 1, 1, 123456789);
  table.Failure(1, 1, std::string(300, 'x'));
  std::vector<std::string> lines = table.Lines(LiveHeader{}, 2, 40, 6);
  ASSERT_EQ(lines.size(), 6u);
  // Measured in columns, not bytes, since the names hold wide characters.
  for (const std::string& line : lines) EXPECT_LE(DisplayWidth(line), 40) << line;
  EXPECT_THAT(lines[2], HasSubstr(u8"通道 1"));
  EXPECT_EQ(lines[5], u8"… 3 more channels (a taller terminal sh…");
}

// Rows that are not in the table are added below it in the order their first event came: port 2
// without a key, then key 77 of port 1.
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

}  // namespace
