/*
 * Checks the two comparisons a reload is decided by, without a run, a port or a file being opened.
 * One test alters a single option of a fixed set and expects the key that KeyThatNeedsRestart
 * names, or "" where the change is allowed; the other compares small tables parsed from text and
 * checks the counts of CompareTables. Both are driven by lists of cases, so a new option or kind
 * of difference is one more entry.
 */
#include "host/run_reload.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

// One edit of the running options and the exact text expected for it, including a suffix such as
// "(a port added)".
struct OptionChange {
  const char* Name;
  std::function<void(RunOptions&)> Change;
  const char* Key;  // "": may change without a restart
};

// The starting point for every case. Two ports, a CSV file and a trace file are set so that cases
// can take one away as well as alter it.
RunOptions RunningOptions() {
  RunOptions options;
  options.Ports = {ParsePortArgument("1=sim"), ParsePortArgument("2=/dev/ttyUSB0@9600,8N1")};
  options.ChannelsFile = "hall2.csv";
  options.IntervalMilliseconds = 1000;
  options.CsvFile = "hall2-values.csv";
  options.TraceFile = "hall2.trace";
  options.DatabaseFile = "hall2.db";
  return options;
}

TEST(RunReloadTest, EveryOptionThatTakesARestartIsNamedByItsKey) {
  // Changing the table's file gives "" even though a database is set: that refusal depends on the
  // rows and is made in ReloadRun, not by the key comparison. The readback case shows that unset
  // and false count as different.
  const OptionChange changes[] = {
      {"the table's file", [](RunOptions& o) { o.ChannelsFile = "hall3.csv"; }, ""},
      {"inline rows", [](RunOptions& o) { o.InlineChannels = "\n1,1,1,500,2006,0,,a\n"; }, ""},
      {"the interval", [](RunOptions& o) { o.IntervalMilliseconds = 250; }, ""},
      {"the value check", [](RunOptions& o) { o.NoValueCheck = true; }, ""},
      {"the CSV file's path", [](RunOptions& o) { o.CsvFile = "elsewhere.csv"; }, ""},
      {"the trace file's path", [](RunOptions& o) { o.TraceFile = "elsewhere.trace"; }, ""},
      {"the module", [](RunOptions& o) { o.ModulePath = "/opt/other.so"; }, "module"},
      {"cycles", [](RunOptions& o) { o.Cycles = 5; }, "cycles"},
      {"timeout", [](RunOptions& o) { o.TimeoutMilliseconds = 300; }, "timeout"},
      {"readback", [](RunOptions& o) { o.ReadBack = false; }, "readback"},
      {"strict", [](RunOptions& o) { o.Strict = true; }, "strict"},
      {"reply matching", [](RunOptions& o) { o.Wrapping.Matching = ReplyMatch::Device; },
       "reply_match"},
      {"the terminal's form", [](RunOptions& o) { o.Json = true; }, "outputs.terminal.form"},
      {"CSV on the terminal instead of a file", [](RunOptions& o) { o.CsvFile = "-"; },
       "outputs.terminal.form"},
      {"no CSV file", [](RunOptions& o) { o.CsvFile.clear(); },
       "outputs.csv.file (an output added or removed)"},
      {"no trace file", [](RunOptions& o) { o.TraceFile.clear(); },
       "outputs.trace.file (an output added or removed)"},
      {"the archive", [](RunOptions& o) { o.ArchiveFile = "run.arc"; }, "outputs.archive.file"},
      {"the database", [](RunOptions& o) { o.DatabaseFile = "other.db"; }, "outputs.database.file"},
      {"MQTT on", [](RunOptions& o) { o.Mqtt = MqttTarget{}; }, "outputs.mqtt.url"},
      {"a port's target",
       [](RunOptions& o) { o.Ports[1] = ParsePortArgument("2=/dev/ttyUSB1@9600,8N1"); }, "ports.2"},
      {"a port's own timeout", [](RunOptions& o) { o.Ports[0].TimeoutMilliseconds = 50; },
       "ports.1"},
      {"a port added", [](RunOptions& o) { o.Ports.push_back(ParsePortArgument("3=sim")); },
       "ports.3 (a port added)"},
      {"a port removed", [](RunOptions& o) { o.Ports.pop_back(); }, "ports.2 (a port removed)"},
  };
  for (const OptionChange& change : changes) {
    SCOPED_TRACE(change.Name);
    // Built afresh for each case, so that one case's edit cannot show up in the next.
    RunOptions reloaded = RunningOptions();
    change.Change(reloaded);
    EXPECT_EQ(KeyThatNeedsRestart(RunningOptions(), reloaded), change.Key);
  }
}

// Puts the header line in front, so a case lists only its rows and "" is a table with a header and
// no rows.
std::vector<ChannelRow> Table(const std::string& rows) {
  return ParseChannelTable("port,key,device,code,channel,write,value,name\n" + rows, "t.csv");
}

// Each case is compared with the same three rows, of which 1/1 and 2/1 share a key on different
// ports.
TEST(RunReloadTest, TablesAreComparedRowByRowByPortAndKey) {
  const std::vector<ChannelRow> before = Table(
      "1,1,1,500,2006,0,,a\n"
      "1,2,1,500,2007,0,,b\n"
      "2,1,1,500,2006,0,,c\n");
  // Expected is filled by position: before, after, added, dropped, changed, reordered. In the last
  // case {3, 0, 0, 3, 0, false} the order is not looked at, since rows were dropped; position by
  // position, the empty table would have nothing to compare.
  struct Case {
    const char* Name;
    const char* After;
    TableChanges Expected;
  } cases[] = {
      {"the same",
       "1,1,1,500,2006,0,,a\n1,2,1,500,2007,0,,b\n2,1,1,500,2006,0,,c\n",
       {3, 3, 0, 0, 0, false}},
      // Key 1 of port 2 is another row than key 1 of port 1.
      {"one added, one dropped",
       "1,1,1,500,2006,0,,a\n1,2,1,500,2007,0,,b\n2,2,1,500,2006,0,,c\n",
       {3, 3, 1, 1, 0, false}},
      {"a name changed",
       "1,1,1,500,2006,0,,a\n1,2,1,500,2007,0,,B\n2,1,1,500,2006,0,,c\n",
       {3, 3, 0, 0, 1, false}},
      {"a channel changed",
       "1,1,1,500,2006,0,,a\n1,2,1,500,2008,0,,b\n2,1,1,500,2006,0,,c\n",
       {3, 3, 0, 0, 1, false}},
      {"reordered",
       "1,2,1,500,2007,0,,b\n1,1,1,500,2006,0,,a\n2,1,1,500,2006,0,,c\n",
       {3, 3, 0, 0, 0, true}},
      {"all dropped", "", {3, 0, 0, 3, 0, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const TableChanges changes = CompareTables(before, Table(c.After));
    EXPECT_EQ(changes.Before, c.Expected.Before);
    EXPECT_EQ(changes.After, c.Expected.After);
    EXPECT_EQ(changes.Added, c.Expected.Added);
    EXPECT_EQ(changes.Dropped, c.Expected.Dropped);
    EXPECT_EQ(changes.Changed, c.Expected.Changed);
    EXPECT_EQ(changes.Reordered, c.Expected.Reordered);
    // Every case but the first has to count as a change, the purely reordered one too, whose three
    // counts are all 0. The test goes by the case's name, so "the same" must keep its wording.
    EXPECT_EQ(changes.Any(), std::string(c.Name) != "the same");
  }
}

}  // namespace
