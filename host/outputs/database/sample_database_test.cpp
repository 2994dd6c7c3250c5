#include "host/outputs/database/sample_database.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>

#include "host/base/host_failure.h"
#include "host/testing/database_reading.h"

namespace {

using testing::ElementsAre;
using testing::HasSubstr;

RunDescription TwoChannelRun(double startTime) {
  RunDescription run;
  run.StartTime = startTime;
  run.ModulePath = "/opt/asciidrv/lib/libasciidrv.so";
  run.ModuleVersion = "1.0";
  run.Arguments = {"--db", "a b.db", "--channels", "say \"x\".csv"};
  run.Channels = {{7, 42, u8"温度 T1", 1, 500, 2006}, {7, 43, "P", 2, 300, 4030}};
  return run;
}

// Empty for what is no readable file (nothing there, a directory).
std::string FileBytes(const std::string& path) {
  struct stat status {};
  if (stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return "";
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// The message of the HostFault that `open` throws; empty (and the test fails) otherwise.
std::string FaultOf(const std::function<void()>& open) {
  try {
    open();
  } catch (const HostFailure& failure) {
    EXPECT_EQ(failure.Status(), ExitStatus::HostFault) << failure.what();
    return failure.what();
  }
  ADD_FAILURE() << "no HostFailure";
  return "";
}

TEST(SampleDatabaseTest, ANewFileGetsTheSchemaMarksAndTheRunWithItsChannels) {
  const std::string path = FreshDatabasePath("new.db");
  {
    auto database = SampleDatabase::OpenForRun(path, TwoChannelRun(1797500000.125));
    EXPECT_EQ(database->RunId(), 1);
    EXPECT_EQ(QueryInteger(path, "SELECT count(*) FROM runs WHERE end_time IS NULL"), 1);
    database->EndRun(1797500060.5);
  }
  EXPECT_EQ(QueryInteger(path, "PRAGMA user_version"), SampleDatabase::SchemaVersion);
  EXPECT_EQ(QueryInteger(path, "PRAGMA application_id"), 0x41445256);
  EXPECT_EQ(QueryDatabase(path, "PRAGMA journal_mode")[0][0].TextValue, "wal");

  std::vector<SqlRow> runs = QueryDatabase(
      path, "SELECT run, start_time, end_time, module_path, module_version, arguments FROM runs");
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0][0].IntegerValue, 1);
  EXPECT_EQ(runs[0][1].RealValue, 1797500000.125);
  EXPECT_EQ(runs[0][2].RealValue, 1797500060.5);
  EXPECT_EQ(runs[0][3].TextValue, "/opt/asciidrv/lib/libasciidrv.so");
  EXPECT_EQ(runs[0][4].TextValue, "1.0");
  EXPECT_EQ(runs[0][5].TextValue, R"(["--db","a b.db","--channels","say \"x\".csv"])");
  // The arguments read back as JSON in SQLite itself.
  EXPECT_EQ(QueryDatabase(path, "SELECT json_extract(arguments, '$[3]') FROM runs")[0][0].TextValue,
            "say \"x\".csv");

  std::vector<SqlRow> channels = QueryDatabase(
      path, "SELECT run, port, key, name, device, code, channel FROM channels ORDER BY key");
  ASSERT_EQ(channels.size(), 2u);
  EXPECT_EQ(channels[0][2].IntegerValue, 42);
  EXPECT_EQ(channels[0][3].TextValue, u8"温度 T1");
  EXPECT_EQ(channels[0][4].IntegerValue, 1);
  EXPECT_EQ(channels[0][5].IntegerValue, 500);
  EXPECT_EQ(channels[0][6].IntegerValue, 2006);
  EXPECT_EQ(channels[1][3].TextValue, "P");
  EXPECT_EQ(channels[1][5].IntegerValue, 300);
}

TEST(SampleDatabaseTest, KeepsValuesExactlyAndFailuresWithOrWithoutTheirKey) {
  const std::string path = FreshDatabasePath("values.db");
  const double values[] = {0.1,
                           -1e-300,
                           std::numeric_limits<double>::max(),
                           std::numeric_limits<double>::denorm_min(),
                           -std::numeric_limits<double>::infinity(),
                           std::numeric_limits<double>::quiet_NaN()};
  CycleRecords cycle;
  for (double value : values)
    cycle.Samples.push_back({7, 42, 1797500000.25, {1, 500, 2006, value}});
  cycle.Failures.push_back({7, 43, 1797500000.5, u8"设备号超界。通道名 = P"});
  cycle.Failures.push_back({7, std::nullopt, 1797500000.75, "x"});
  SampleDatabase::OpenForRun(path, TwoChannelRun(1))->Write(cycle);

  std::vector<SqlRow> samples = QueryDatabase(
      path,
      "SELECT run, port, key, time, value, device, code, channel FROM samples ORDER BY rowid");
  ASSERT_EQ(samples.size(), std::size(values));
  for (std::size_t i = 0; i < samples.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(samples[i][0].IntegerValue, 1);
    EXPECT_EQ(samples[i][1].IntegerValue, 7);
    EXPECT_EQ(samples[i][2].IntegerValue, 42);
    EXPECT_EQ(samples[i][3].RealValue, 1797500000.25);
    EXPECT_EQ(samples[i][5].IntegerValue, 1);
    EXPECT_EQ(samples[i][6].IntegerValue, 500);
    EXPECT_EQ(samples[i][7].IntegerValue, 2006);
    if (std::isnan(values[i])) {
      EXPECT_EQ(samples[i][4].Type, SqlCell::Null);
    } else {
      EXPECT_EQ(samples[i][4].Type, SqlCell::Real);
      EXPECT_EQ(samples[i][4].RealValue, values[i]);
    }
  }
  std::vector<SqlRow> failures =
      QueryDatabase(path, "SELECT port, key, time, text FROM failures ORDER BY time");
  ASSERT_EQ(failures.size(), 2u);
  EXPECT_EQ(failures[0][1].IntegerValue, 43);
  EXPECT_EQ(failures[0][2].RealValue, 1797500000.5);
  EXPECT_EQ(failures[0][3].TextValue, u8"设备号超界。通道名 = P");
  EXPECT_EQ(failures[1][1].Type, SqlCell::Null);
}

TEST(SampleDatabaseTest, AnExistingDatabaseGetsANewRunAndKeepsTheOldOnes) {
  const std::string path = FreshDatabasePath("runs.db");
  for (int run = 1; run <= 3; ++run) {
    auto database = SampleDatabase::OpenForRun(path, TwoChannelRun(run));
    EXPECT_EQ(database->RunId(), run);
    CycleRecords cycle;
    cycle.Samples.push_back({7, 42, 100.0 * run, {1, 500, 2006, 10.0 * run}});
    database->Write(cycle);
    database->EndRun(100.0 * run + 1);
  }
  std::vector<SqlRow> samples = QueryDatabase(
      path,
      "SELECT samples.run, value, name FROM samples JOIN channels USING (run, port, key) "
      "ORDER BY time");
  ASSERT_EQ(samples.size(), 3u);
  for (int run = 1; run <= 3; ++run) {
    EXPECT_EQ(samples[run - 1][0].IntegerValue, run);
    EXPECT_EQ(samples[run - 1][1].RealValue, 10.0 * run);
    EXPECT_EQ(samples[run - 1][2].TextValue, u8"温度 T1");
  }
  EXPECT_EQ(QueryInteger(path, "SELECT count(*) FROM channels"), 6);
  EXPECT_EQ(QueryInteger(path, "SELECT count(*) FROM runs WHERE end_time IS NOT NULL"), 3);
}

// Each file is refused with its reason; a file that was there is left as it was.
// A file of the first schema (before port events) keeps its runs and gets the table.
TEST(SampleDatabaseTest, AFileOfVersionOneIsTakenUpToVersionTwo) {
  const std::string path = FreshDatabasePath("version1.db");
  SampleDatabase::OpenForRun(path, TwoChannelRun(1));
  ExecuteOnDatabase(path, "DROP TABLE port_events; PRAGMA user_version = 1");
  auto database = SampleDatabase::OpenForRun(path, TwoChannelRun(2));
  EXPECT_EQ(database->RunId(), 2);
  EXPECT_EQ(QueryInteger(path, "PRAGMA user_version"), 2);
  database->WritePortEvent({7, PortStatus::Lost, 3, "line lost: x", 0});
  EXPECT_EQ(QueryInteger(path, "SELECT count(*) FROM port_events WHERE run = 2"), 1);
  EXPECT_EQ(QueryInteger(path, "SELECT count(*) FROM runs"), 2);
}

TEST(SampleDatabaseTest, FilesItCannotUseAreRefusedAndLeftUnchanged) {
  struct Case {
    const char* Name;
    std::function<void(const std::string& path)> Prepare;
    const char* Message;  // after "PATH: "
  };
  const Case cases[] = {
      {"another program's tables",
       [](const std::string& path) {
         ExecuteOnDatabase(path, "CREATE TABLE readings (t REAL); INSERT INTO readings VALUES (1)");
       },
       "not a pollhost database (it holds another program's data); --db needs a new file or one "
       "that pollhost made"},
      {"another program's mark",
       [](const std::string& path) { ExecuteOnDatabase(path, "PRAGMA application_id = 42"); },
       "not a pollhost database"},
      {"a newer schema",
       [](const std::string& path) {
         SampleDatabase::OpenForRun(path, TwoChannelRun(1));
         ExecuteOnDatabase(path, "PRAGMA journal_mode = DELETE; PRAGMA user_version = 3");
       },
       "made by a newer pollhost (database schema version 3; this pollhost writes version 2)"},
      {"not a database",
       [](const std::string& path) {
         std::ofstream(path) << "port,key\n1,2\n" << std::string(600, 'x');
       },
       "cannot open the database: file is not a database"},
      {"a directory", [](const std::string& path) { mkdir(path.c_str(), 0700); },
       "cannot open the database: unable to open database file"},
      {"in a directory that is not there", nullptr,
       "cannot open the database: unable to open database file"},
  };
  for (const Case& one : cases) {
    SCOPED_TRACE(one.Name);
    std::string path = FreshDatabasePath(std::string(one.Name) + ".db");
    if (one.Prepare) {
      rmdir(path.c_str());
      one.Prepare(path);
    } else {
      path = FreshDatabasePath("missing") + "/run.db";
    }
    const std::string before = FileBytes(path);
    EXPECT_THAT(FaultOf([&] { SampleDatabase::OpenForRun(path, TwoChannelRun(2)); }),
                HasSubstr(path + ": " + one.Message));
    EXPECT_EQ(FileBytes(path), before);
    EXPECT_FALSE(Exists(path + "-wal"));
  }
}

// A write that fails midway (here a trigger that refuses key 99, as a full disk would
// refuse a page) keeps nothing of its cycle, and the connection takes the next one.
TEST(SampleDatabaseTest, AFailedWriteKeepsNothingOfItsCycle) {
  const std::string path = FreshDatabasePath("refused.db");
  auto database = SampleDatabase::OpenForRun(path, TwoChannelRun(1));
  ExecuteOnDatabase(path,
                    "CREATE TRIGGER refuse BEFORE INSERT ON samples WHEN NEW.key = 99 "
                    "BEGIN SELECT RAISE(ABORT, 'refused'); END");
  CycleRecords refused;
  refused.Failures.push_back({7, 42, 1, "first"});
  refused.Samples.push_back({7, 42, 1, {1, 500, 2006, 1}});
  refused.Samples.push_back({7, 99, 1, {1, 500, 2006, 2}});
  EXPECT_THAT(FaultOf([&] { database->Write(refused); }),
              HasSubstr(path + ": cannot write the database: refused"));

  CycleRecords next;
  next.Samples.push_back({7, 42, 2, {1, 500, 2006, 3}});
  database->Write(next);
  std::vector<SqlRow> samples = QueryDatabase(path, "SELECT value FROM samples");
  ASSERT_EQ(samples.size(), 1u);
  EXPECT_EQ(samples[0][0].RealValue, 3);
  EXPECT_EQ(QueryInteger(path, "SELECT count(*) FROM failures"), 0);
}

}  // namespace
