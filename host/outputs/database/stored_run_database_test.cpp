/*
 * Writes a scratch database through SampleDatabase and reads it back through StoredRunDatabase, so
 * that writer and reader are checked against each other on a real file. Run and Cycle build the
 * input; TwoRuns puts two runs of the same channels into one file and returns its path, which the
 * first two tests open. The last test opens paths that hold no such database and looks at the
 * refusal.
 */
#include "host/outputs/database/stored_run_database.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "host/base/host_failure.h"
#include "host/outputs/database/sample_database.h"
#include "host/testing/scratch_files.h"

namespace {

using testing::HasSubstr;

RunDescription Run(double start) {
  RunDescription run;
  run.StartTime = start;
  run.ModuleVersion = "1.0";
  run.Arguments = {"--db", "x.db"};
  run.Channels = {{7, 42, u8"温度 T1", 1, 500, 2006, u8"°C"}, {7, 43, "P", 2, 300, 4030}};
  return run;
}

// Each cycle brings two samples and one failure half a second after them: Cycle(101, 1.5) fails at
// 101.5.
CycleRecords Cycle(double time, double value) {
  CycleRecords cycle;
  cycle.Samples.push_back({7, 42, time, {1, 500, 2006, value}});
  cycle.Samples.push_back({7, 43, time, {2, 300, 4030, std::nan("")}});
  cycle.Failures.push_back({7, 43, time + 0.5, "no reply"});
  return cycle;
}

// Two runs in one file: the first of two cycles and finished, the second of one cycle.
std::string TwoRuns() {
  const std::string path = ScratchPath("stored-runs.db");
  // Opening an existing file adds a run to it, so a file left by an earlier test would spoil the
  // counts.
  std::remove(path.c_str());
  {
    auto first = SampleDatabase::OpenForRun(path, Run(100));
    first->WriteCycles({Cycle(101, 1.5), Cycle(102, -2)});
    first->EndRun(103);
  }
  // No EndRun follows for this run, which leaves its end time empty.
  auto second = SampleDatabase::OpenForRun(path, Run(200));
  second->Write(Cycle(201, 9));
  return path;
}

TEST(StoredRunDatabase, ReadsTheRunsNewestFirstWithTheirChannelsAndCounts) {
  auto store = StoredRunDatabase::Open(TwoRuns());
  const std::vector<StoredRun> runs = store->Runs();
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0].StartTime, 200);
  EXPECT_FALSE(runs[0].EndTime.has_value());  // never finished
  const StoredRun& first = runs[1];
  EXPECT_EQ(first.EndTime, 103);
  // Two cycles of two samples each; the ones that are not a number count too.
  EXPECT_EQ(first.Values, 4);
  EXPECT_EQ(first.Failures, 2);
  EXPECT_EQ(first.FirstTime, 101);
  // The last failure, at 102 + 0.5, is later than the last sample.
  EXPECT_EQ(first.LastTime, 102.5);
  EXPECT_EQ(first.Arguments, (std::vector<std::string>{"--db", "x.db"}));
  EXPECT_FALSE(store->Run(12345).has_value());
  const std::vector<OutputChannel> channels = store->Channels(first.Id);
  ASSERT_EQ(channels.size(), 2u);
  EXPECT_EQ(channels[0].Name, u8"温度 T1");
  EXPECT_EQ(channels[0].Unit, u8"°C");
  EXPECT_EQ(channels[1].Code, 300);
}

TEST(StoredRunDatabase, SeriesAndRowsAreTheRunsOwnInTimeOrder) {
  auto store = StoredRunDatabase::Open(TwoRuns());
  const long long first = store->Runs()[1].Id;
  // The range also covers the second run's value at 201, so only the run's id keeps it out.
  const std::vector<StoredPoint> series = store->Series(first, 7, 42, 0, 1000, 100);
  ASSERT_EQ(series.size(), 2u);  // not the other run's value
  EXPECT_EQ(series[0].Value, 1.5);
  EXPECT_EQ(series[1].Value, -2);
  // A value that is not a number is no point of a plot.
  EXPECT_TRUE(store->Series(first, 7, 43, 0, 1000, 100).empty());

  std::vector<StoredRow> rows;
  // Both bounds are inclusive: samples at 101 and 102 and failures at 101.5 and 102.5 make four
  // rows, merged by time.
  store->Rows(first, {{7, 43}}, 101, 102.5, [&](const StoredRow& row) {
    rows.push_back(row);
    return true;
  });
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0].Time, 101);
  EXPECT_FALSE(rows[0].Value.has_value());
  EXPECT_EQ(rows[1].Failure, "no reply");
  EXPECT_EQ(rows[1].Time, 101.5);
  int taken = 0;
  // Returning false ends the reading: the third of the run's six rows is the last one handed over.
  store->Rows(first, {{7, 42}, {7, 43}}, 0, 1000, [&](const StoredRow&) { return ++taken < 3; });
  EXPECT_EQ(taken, 3);
}

TEST(StoredRunDatabase, RefusesWhatIsNotThereOrNotOurs) {
  const std::string missing = ScratchPath("no-such-stored.db");
  std::remove(missing.c_str());
  try {
    StoredRunDatabase::Open(missing);
    ADD_FAILURE() << "opened";
  } catch (const HostFailure& failure) {
    EXPECT_EQ(failure.Status(), ExitStatus::HostFault);
    EXPECT_THAT(failure.what(), HasSubstr("no-such-stored.db: cannot read the database"));
  }
  std::ifstream gone(missing);
  EXPECT_FALSE(gone.good()) << "nothing is created";
  // SQLite takes an empty file for a database without tables, so the refusal has to come from the
  // check for pollhost's tables.
  const std::string other = ScratchPath("other-tables.db");
  std::remove(other.c_str());
  { std::ofstream(other) << ""; }
  try {
    StoredRunDatabase::Open(other);
    ADD_FAILURE() << "opened";
  } catch (const HostFailure& failure) {
    EXPECT_THAT(failure.what(), HasSubstr("not a database pollhost wrote"));
  }
}

}  // namespace
