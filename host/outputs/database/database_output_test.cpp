#include "host/outputs/database/database_output.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "host/base/host_failure.h"
#include "host/testing/database_reading.h"
#include "host/testing/output_events.h"

namespace {

using testing::HasSubstr;

RunDescription PortsRun(int ports) {
  RunDescription run;
  run.StartTime = 1;
  for (int port = 1; port <= ports; ++port) run.Channels.push_back({port, 42, "T1", 1, 500, 2006});
  return run;
}

EventRequest Request(int port, int key) { return KnownRequest(port, key, 1, 500, 2006, "T1"); }

DeliveredData Value(int key, double time, double value) {
  return DataAt(key, time, {{1, 500, 2006, value}});
}

long long Count(const std::string& path, const std::string& table, int port) {
  return QueryInteger(path,
                      "SELECT count(*) FROM " + table + " WHERE port = " + std::to_string(port));
}

TEST(DatabaseOutputTest, APortsCycleIsWrittenWhenItsDoReadReturns) {
  const std::string path = FreshDatabasePath("cycles.db");
  auto output = DatabaseOutput::Open(path, PortsRun(2));
  output->Data(Request(1, 42), Value(42, 10, 1.5));
  output->Data(Request(2, 42), Value(42, 10, 2.5));
  output->Failure(Request(1, 42), 11, DeviceFailureGbk);
  EventRequest unplaced;
  unplaced.Port = 1;
  output->Failure(unplaced, 11.5, DeviceFailureGbk);
  output->CycleEnded(1, 1, 0);  // busy: nothing served, the cycle goes on
  EXPECT_EQ(Count(path, "samples", 1), 0);
  output->Data(Request(1, 42), Value(42, 12, 3.5));
  output->CycleEnded(1, 1, 1);
  EXPECT_EQ(Count(path, "samples", 1), 2);
  EXPECT_EQ(Count(path, "failures", 1), 2);
  EXPECT_EQ(Count(path, "samples", 2), 0);  // port 2's cycle is still running
  std::vector<SqlRow> failures =
      QueryDatabase(path, "SELECT key, text FROM failures ORDER BY time");
  EXPECT_EQ(failures.at(0).at(0).IntegerValue, 42);  // the request the failure belongs to
  EXPECT_EQ(failures.at(0).at(1).TextValue, u8"设备号超界。通道名 = T1");
  EXPECT_EQ(failures.at(1).at(0).Type, SqlCell::Null);  // a report no request was found for

  // Port 2's DoRead never returned (it raised): its events are written at the end.
  output->Finish();
  EXPECT_EQ(Count(path, "samples", 2), 1);
  EXPECT_EQ(QueryInteger(path, "SELECT count(*) FROM runs WHERE end_time IS NOT NULL"), 1);
}

TEST(DatabaseOutputTest, ALineLostAndBackIsKeptAndEndsTheCycleItCut) {
  const std::string path = FreshDatabasePath("port_events.db");
  auto output = DatabaseOutput::Open(path, PortsRun(1));
  output->Data(Request(1, 42), Value(42, 10, 1.5));  // before the line went away
  output->PortChanged({1, PortStatus::Lost, 11, "line lost: /dev/ttyUSB0: Input/output error", 0});
  EXPECT_EQ(Count(path, "samples", 1), 1);
  output->PortChanged({1, PortStatus::Back, 23.5, "", 12.5});
  output->Finish();
  std::vector<SqlRow> events = QueryDatabase(
      path,
      "SELECT run, port, time, status, reason, offline_seconds FROM port_events ORDER BY time");
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0][0].IntegerValue, 1);
  EXPECT_EQ(events[0][1].IntegerValue, 1);
  EXPECT_EQ(events[0][2].RealValue, 11);
  EXPECT_EQ(events[0][3].TextValue, "lost");
  EXPECT_EQ(events[0][4].TextValue, "line lost: /dev/ttyUSB0: Input/output error");
  EXPECT_EQ(events[0][5].Type, SqlCell::Null);
  EXPECT_EQ(events[1][3].TextValue, "back");
  EXPECT_EQ(events[1][4].Type, SqlCell::Null);
  EXPECT_EQ(events[1][5].RealValue, 12.5);
}

TEST(DatabaseOutputTest, AWriteThatFailsEndsTheOutputOnceAndKeepsTheCyclesBefore) {
  const std::string path = FreshDatabasePath("failing.db");
  auto output = DatabaseOutput::Open(path, PortsRun(1));
  output->Data(Request(1, 42), Value(42, 1, 1));
  output->CycleEnded(1, 1, 1);
  ExecuteOnDatabase(path,
                    "CREATE TRIGGER full BEFORE INSERT ON samples WHEN NEW.time >= 2 "
                    "BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END");
  output->Data(Request(1, 42), Value(42, 2, 2));
  try {
    output->CycleEnded(1, 2, 1);
    ADD_FAILURE() << "no HostFailure";
  } catch (const HostFailure& failure) {
    EXPECT_EQ(failure.Status(), ExitStatus::HostFault);
    EXPECT_THAT(failure.what(),
                HasSubstr(path + ": cannot write the database: database or disk is full; the run "
                                 "stops, the cycles written before are kept"));
  }
  // Reported once: the rest of the run's events and its end go by without a word.
  output->Data(Request(1, 42), Value(42, 3, 3));
  output->CycleEnded(1, 3, 1);
  output->Finish();
  std::vector<SqlRow> samples = QueryDatabase(path, "SELECT time FROM samples");
  ASSERT_EQ(samples.size(), 1u);
  EXPECT_EQ(samples[0][0].RealValue, 1);
  EXPECT_EQ(QueryInteger(path, "SELECT count(*) FROM runs WHERE end_time IS NULL"), 1);
}

// Port threads deliver at once, as a run with several ports does: every event is kept,
// each under its own port.
TEST(DatabaseOutputTest, PortsDeliveringAtOnceLoseNothing) {
  const std::string path = FreshDatabasePath("threads.db");
  constexpr int Ports = 4;
  constexpr int Cycles = 30;
  auto output = DatabaseOutput::Open(path, PortsRun(Ports));
  std::vector<std::thread> threads;
  for (int port = 1; port <= Ports; ++port) {
    threads.emplace_back([&output, port] {
      for (int cycle = 1; cycle <= Cycles; ++cycle) {
        for (int key = 1; key <= 3; ++key)
          output->Data(Request(port, key), Value(key, cycle, port * 1000 + key));
        output->Failure(Request(port, 1), cycle, DeviceFailureGbk);
        output->CycleEnded(port, cycle, 1);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  output->Finish();
  for (int port = 1; port <= Ports; ++port) {
    SCOPED_TRACE(port);
    EXPECT_EQ(Count(path, "samples", port), 3 * Cycles);
    EXPECT_EQ(Count(path, "failures", port), Cycles);
    EXPECT_EQ(
        QueryInteger(path, "SELECT count(*) FROM samples WHERE port = " + std::to_string(port) +
                               " AND value - key = " + std::to_string(port * 1000)),
        3 * Cycles);
  }
}

}  // namespace
