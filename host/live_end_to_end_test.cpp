// pollhost --live on a pseudo-terminal, as a person's shell runs it: what a terminal
// shows is read back through a model of its screen.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdio>

#include "host/testing/database_reading.h"
#include "host/testing/end_to_end_support.h"
#include "host/testing/subprocess.h"
#include "host/testing/terminal_screen.h"

namespace {

using testing::Contains;
using testing::HasSubstr;
using testing::StartsWith;

constexpr int Columns = 200;
constexpr int Lines = 30;

std::string Readable(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.7g", value);
  return text;
}

// The columns up to the end of the first `part` after `from` in `line`; -1 when absent.
int ColumnAfter(const std::string& line, const std::string& part, std::size_t from = 0) {
  std::size_t at = line.find(part, from);
  if (at == std::string::npos) return -1;
  return TerminalScreen::ColumnsOf(line.substr(0, at + part.size()));
}

const std::string* LineWith(const std::vector<std::string>& lines, const std::string& text) {
  for (const std::string& line : lines) {
    if (line.find(text) != std::string::npos) return &line;
  }
  return nullptr;
}

// The demo table over two cycles; the database keeps what was delivered, so that the
// screen can be checked against it value by value.
TEST(LiveEndToEndTest, TheScreenAfterTwoCyclesShowsEveryChannelsValueAndTheFailures) {
  const std::string database = FreshDatabasePath("live.db");
  ProgramOnTerminal host(
      {PollhostPath, "--live", "--cycles", "2", "--interval", "0", "--db", database}, Columns,
      Lines);
  ASSERT_EQ(host.Wait(), 0) << host.Err();
  EXPECT_EQ(host.Err(), "");
  TerminalScreen terminal(Columns, Lines);
  terminal.Feed(host.Written());

  const std::vector<std::string>& shown = terminal.LastAlternateScreen();
  ASSERT_FALSE(shown.empty()) << "the view never had the screen";
  EXPECT_THAT(shown[0], StartsWith("pollhost  cycle 2 of 2  "));
  EXPECT_THAT(shown[0], HasSubstr(" exchanges/s  "));
  const std::string& titles = shown[1];
  const int valueEnd = ColumnAfter(titles, "value");
  ASSERT_GT(valueEnd, 0) << titles;

  std::vector<SqlRow> channels = QueryDatabase(
      database,
      "SELECT port, key, name, (SELECT value FROM samples AS s WHERE s.port = c.port AND "
      "s.key = c.key ORDER BY time DESC LIMIT 1), (SELECT count(*) FROM samples AS s WHERE "
      "s.port = c.port AND s.key = c.key) FROM channels AS c ORDER BY rowid");
  ASSERT_EQ(channels.size(), 9u);
  for (const SqlRow& channel : channels) {
    const std::string& name = channel[2].TextValue;
    SCOPED_TRACE(name);
    // Port in five columns, key in six, then the name (a long one cut, ending in "…").
    const std::string key = std::to_string(channel[1].IntegerValue);
    const std::string* line =
        LineWith(shown, "    1 " + std::string(6 - key.size(), ' ') + key + "  ");
    ASSERT_NE(line, nullptr);
    std::string shownName = line->substr(14, name.size());
    std::size_t cut = shownName.find(u8"…");
    if (cut != std::string::npos) shownName.erase(cut);
    EXPECT_THAT(name, StartsWith(shownName));
    EXPECT_GE(shownName.size(), 10u);
    if (channel[4].IntegerValue == 0) continue;  // the failing channel: no value
    EXPECT_EQ(channel[4].IntegerValue, 2);
    // Its last value, right-aligned under the title, as the database holds it.
    const std::string value = " " + Readable(channel[3].RealValue) + " ";
    EXPECT_EQ(ColumnAfter(*line, value, 14 + shownName.size()) - 1, valueEnd) << *line;
  }
  // The failing channel's two failures, with the text the module reported.
  const std::string* failing = LineWith(shown, "    1      9  ");
  ASSERT_NE(failing, nullptr);
  EXPECT_THAT(*failing,
              HasSubstr(u8"        2  无法从返回数据中得到该通道的数据。(the value reply holds"));
  EXPECT_EQ(LineWith(shown, "(no channel)"), nullptr);

  // The screen and the cursor given back, the last view left on the normal screen.
  EXPECT_FALSE(terminal.OnAlternateScreen());
  EXPECT_TRUE(terminal.CursorVisible());
  EXPECT_THAT(terminal.Lines(), Contains(StartsWith("pollhost  cycle 2 of 2  ")));
  EXPECT_THAT(terminal.Lines(), Contains(HasSubstr(u8"3号表 常数")));
}

TEST(LiveEndToEndTest, CtrlCEndsTheRunAndGivesTheTerminalBack) {
  ProgramOnTerminal host({PollhostPath, "--live", "--cycles", "0", "--interval", "10"}, Columns,
                         Lines);
  ASSERT_TRUE(host.ReadUntil(" exchanges/s  ")) << host.Written();
  host.Signal(SIGINT);
  EXPECT_EQ(host.Wait(), 0) << host.Err();
  TerminalScreen terminal(Columns, Lines);
  terminal.Feed(host.Written());
  EXPECT_FALSE(terminal.OnAlternateScreen());
  EXPECT_TRUE(terminal.CursorVisible());
  EXPECT_THAT(terminal.Lines(), Contains(StartsWith("pollhost  cycle ")));
}

TEST(LiveEndToEndTest, IsRefusedWhereItCannotBeShown) {
  struct Case {
    std::vector<std::string> Arguments;
    const char* Message;
  };
  const Case cases[] = {
      {{PollhostPath, "--live"}, "pollhost: --live needs a terminal on standard output"},
      {{PollhostPath, "--live", "--json"}, "pollhost: --live and --json both want standard output"},
      {{PollhostPath, "--live", "--csv", "-"},
       "pollhost: --live and --csv - both want standard output"},
  };
  for (const Case& one : cases) {
    SCOPED_TRACE(one.Arguments.back());
    ProgramRun run = RunProgram(one.Arguments);  // standard output is a pipe
    EXPECT_EQ(run.ExitStatus, 2);
    EXPECT_EQ(run.Out, "");
    EXPECT_THAT(run.Err, StartsWith(one.Message));
  }
}

}  // namespace
