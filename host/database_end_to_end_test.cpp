// pollhost --db as a person runs it: the simulated instruments polled into a SQLite
// database, read back with SQLite and compared with the run's own JSON events.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>
#include <tuple>

#include "host/testing/database_reading.h"
#include "host/testing/end_to_end_support.h"
#include "host/testing/json_lines.h"
#include "host/testing/subprocess.h"

namespace {

using testing::HasSubstr;
using testing::StartsWith;

// Two simulated ports, each with a channel that fails: values of all three widths on
// port 1, a value and a parameter on port 2.
const char Header[] = "port,key,device,code,channel,write,value,name\n";
const char Port1Rows[] =
    "1,1,1,500,1005,0,,D1 byte\n"
    "1,2,1,500,2006,0,,D1 word\n"
    "1,3,1,500,4010,0,,D1 float\n"
    "1,4,2,500,1050,0,,D2 beyond the block\n";
const char Port2Rows[] =
    "2,1,2,500,2007,0,,D2 word\n"
    "2,2,1,300,4030,0,,D1 parameter\n"
    "2,3,300,500,2006,0,,bad device\n";

// port, key, time, value, device, code, channel
using Sample = std::tuple<int, int, double, double, int, int, int>;
using Failure = std::tuple<int, int, std::string>;  // port, key, text

struct Recorded {
  std::multiset<Sample> Samples;
  std::multiset<Failure> Failures;
  int Cycles = 0;  // finished cycles of all ports
};

Sample SampleOf(const Json& data, const Json& value) {
  return Sample(data["port"].get<int>(), data["key"].get<int>(), data["time"].get<double>(),
                value["value"].get<double>(), value["device"].get<int>(), value["code"].get<int>(),
                value["channel"].get<int>());
}

Recorded FromJson(const std::string& jsonLines) {
  Recorded events;
  for (const Json& event : ParseJsonLines(jsonLines)) {
    const std::string kind = event["event"];
    if (kind == "data") {
      for (const Json& value : event["values"]) events.Samples.insert(SampleOf(event, value));
    } else if (kind == "error") {
      events.Failures.insert(Failure(event["port"].get<int>(), event["key"].get<int>(),
                                     event["text"].get<std::string>()));
    } else if (kind == "cycle" && event["result"].get<int>() == 1) {
      ++events.Cycles;
    }
  }
  return events;
}

Recorded FromDatabase(const std::string& path, int run) {
  Recorded rows;
  const std::string ofRun = " WHERE run = " + std::to_string(run);
  for (const SqlRow& row : QueryDatabase(
           path, "SELECT port, key, time, value, device, code, channel FROM samples" + ofRun)) {
    rows.Samples.insert(
        {static_cast<int>(row[0].IntegerValue), static_cast<int>(row[1].IntegerValue),
         row[2].RealValue, row[3].RealValue, static_cast<int>(row[4].IntegerValue),
         static_cast<int>(row[5].IntegerValue), static_cast<int>(row[6].IntegerValue)});
  }
  for (const SqlRow& row : QueryDatabase(path, "SELECT port, key, text FROM failures" + ofRun)) {
    rows.Failures.insert(Failure(static_cast<int>(row[0].IntegerValue),
                                 static_cast<int>(row[1].IntegerValue), row[2].TextValue));
  }
  return rows;
}

std::vector<std::string> PollIntoDatabase(const std::string& table, const std::string& database,
                                          int cycles) {
  return {PollhostPath, "--port", "1=sim", "--port", "2=sim",    "--channels",
          table,        "--json", "--db",  database, "--cycles", std::to_string(cycles)};
}

TEST(DatabaseEndToEndTest, EveryValueAndFailureIsARowAndASecondRunKeepsTheFirst) {
  const std::string table =
      WriteScratchFile("table.csv", std::string(Header) + Port1Rows + Port2Rows);
  const std::string database = FreshDatabasePath("runs.db");

  ProgramRun first = RunProgram(PollIntoDatabase(table, database, 3));
  ASSERT_EQ(first.ExitStatus, 0) << first.Err;
  Recorded shown = FromJson(first.Out);
  ASSERT_EQ(shown.Cycles, 6);
  ASSERT_EQ(shown.Samples.size(), 5u * 3);  // five values a cycle, over two ports
  ASSERT_EQ(shown.Failures.size(), 2u * 3);
  Recorded kept = FromDatabase(database, 1);
  EXPECT_EQ(kept.Samples, shown.Samples);
  EXPECT_EQ(kept.Failures, shown.Failures);

  ProgramRun second = RunProgram(PollIntoDatabase(table, database, 2));
  ASSERT_EQ(second.ExitStatus, 0) << second.Err;
  EXPECT_EQ(FromDatabase(database, 2).Samples, FromJson(second.Out).Samples);
  EXPECT_EQ(FromDatabase(database, 2).Failures, FromJson(second.Out).Failures);
  EXPECT_EQ(FromDatabase(database, 1).Samples, kept.Samples);

  std::vector<SqlRow> runs = QueryDatabase(
      database,
      "SELECT run, json_extract(arguments, '$[10]'), end_time >= start_time FROM runs "
      "ORDER BY run");
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0][1].TextValue, "3");  // --cycles 3
  EXPECT_EQ(runs[1][1].TextValue, "2");
  EXPECT_EQ(runs[1][2].IntegerValue, 1);  // finished, after it started
  EXPECT_EQ(QueryInteger(database, "SELECT count(*) FROM channels WHERE run = 2"), 7);
  EXPECT_EQ(
      QueryDatabase(database, "SELECT name FROM channels WHERE run = 2 AND port = 2 AND key = 3")
          .at(0)
          .at(0)
          .TextValue,
      "bad device");
}

// The file-size limit (prlimit) stands in for a disk that fills up during the run: the
// database's writes are refused once its files reach it, as on a full disk.
TEST(DatabaseEndToEndTest, AFullDiskEndsTheRunAndKeepsEveryCycleCommittedBefore) {
  const std::string table = WriteScratchFile("table.csv", std::string(Header) + Port1Rows);
  const std::string database = FreshDatabasePath("full.db");
  std::vector<std::string> arguments = PollIntoDatabase(table, database, 0);
  arguments.erase(arguments.begin() + 3, arguments.begin() + 5);  // port 1 alone
  arguments.insert(arguments.begin(), {"/usr/bin/prlimit", "--fsize=262144"});
  ProgramRun run = RunProgram(arguments);

  EXPECT_EQ(run.ExitStatus, 1);
  EXPECT_THAT(run.Err, StartsWith("pollhost: " + database + ": cannot write the database: "));
  EXPECT_THAT(run.Err, HasSubstr("(the file size limit of the process, 262144 bytes, is reached)"));
  EXPECT_THAT(run.Err, HasSubstr("; the run stops, the cycles written before are kept\n"));
  // The database commits batches of whole cycles behind the polling: what it kept is the
  // first cycles shown, each whole (one failure a cycle tells how many), and the run was
  // shown further than that before the failure stopped it.
  std::vector<CycleEvents> cycles = SplitIntoCycles(ParseJsonLines(run.Out))[1];
  EXPECT_EQ(QueryDatabase(database, "PRAGMA integrity_check").at(0).at(0).TextValue, "ok");
  const long long kept = QueryInteger(database, "SELECT count(*) FROM failures");
  ASSERT_GE(kept, 1);
  ASSERT_LT(kept, static_cast<long long>(cycles.size()));
  Recorded committed;
  for (long long i = 0; i < kept; ++i) {
    for (const Json& data : cycles[static_cast<std::size_t>(i)].Data)
      committed.Samples.insert(SampleOf(data, data["values"].at(0)));
  }
  EXPECT_EQ(FromDatabase(database, 1).Samples, committed.Samples);
  EXPECT_EQ(QueryInteger(database, "SELECT count(*) FROM runs WHERE end_time IS NULL"), 1);
}

TEST(DatabaseEndToEndTest, AnotherProgramsDatabaseIsRefusedBeforeAnythingIsPolled) {
  const std::string database = FreshDatabasePath("other.db");
  ExecuteOnDatabase(database, "CREATE TABLE readings (t REAL)");
  ProgramRun run = RunProgram({PollhostPath, "--db", database});
  EXPECT_EQ(run.ExitStatus, 1);
  EXPECT_EQ(run.Out, "");
  EXPECT_THAT(run.Err, StartsWith("pollhost: " + database + ": not a pollhost database"));
  EXPECT_EQ(QueryInteger(database, "SELECT count(*) FROM sqlite_master"), 1);
}

}  // namespace
