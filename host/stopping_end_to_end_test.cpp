// How pollhost stops on signals, as a service manager, GNU timeout and a shell's job
// control send them, also while it waits for a table's pipe: the same stop sent to the process and
// then to its process group is one stop, which ends the run gracefully (its summary shown, its
// database ended) every time. (A person's second Ctrl-C, which ends it at once, is typed in
// serial_line_end_to_end_test.cpp.)
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>

#include "host/testing/database_reading.h"
#include "host/testing/end_to_end_support.h"
#include "host/testing/json_lines.h"
#include "host/testing/subprocess.h"

namespace {

// GNU coreutils' timeout.
const char TimeoutPath[] = "/usr/bin/timeout";
const char Table[] =
    "port,key,device,code,channel,write,value,name\n"
    "1,1,1,500,2006,0,,D1 word\n"
    "1,2,1,300,2020,0,,D1 parameter\n";

// Reads standard output until the first cycle has ended: the run is polling.
bool Polling(RunningProgram& host) {
  std::string line;
  while (host.ReadLine(&line)) {
    if (line.find("\"event\":\"cycle\"") != std::string::npos) return true;
  }
  return false;
}

// A run that ended gracefully: exit status 0 (124 from timeout whose time ran out), its
// summary the last line, its database ended (the run's end time written).
void ExpectEndedGracefully(RunningProgram& host, const std::string& database, int exitStatus = 0) {
  std::string rest;
  ASSERT_EQ(host.Wait(&rest, 60), exitStatus);
  const std::vector<Json> events = ParseJsonLines(rest);
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().at("event"), "summary");
  EXPECT_EQ(QueryInteger(database, "SELECT count(*) FROM runs WHERE end_time IS NOT NULL"), 1);
  EXPECT_EQ(QueryInteger(database, "SELECT count(*) FROM runs"), 1);
}

struct DoubleStop {
  const char* Name;
  int Signal;
  bool ThroughTimeout;  // GNU timeout (without --foreground) passes the stop on
};

// The process gets the signal, then its process group: twice within a moment. GNU
// timeout does so with the signal it is sent (and the one it sends when its time is up).
// Five runs each, every one of them graceful.
TEST(StoppingEndToEndTest, TheSameStopTwiceAtOnceEndsGracefullyEveryTime) {
  const DoubleStop cases[] = {{"timeout passes on SIGTERM", SIGTERM, true},
                              {"SIGTERM to the process and its group", SIGTERM, false},
                              // A SIGINT that no terminal sent is no person's Ctrl-C.
                              {"SIGINT to the process and its group", SIGINT, false}};
  const std::string table = WriteScratchFile("table.csv", Table);
  for (const DoubleStop& c : cases) {
    for (int round = 1; round <= 5; ++round) {
      SCOPED_TRACE(std::string(c.Name) + ", round " + std::to_string(round));
      const std::string database = FreshDatabasePath("stopped.db");
      std::vector<std::string> arguments = {PollhostPath, "--channels", table, "--json", "--cycles",
                                            "0",          "--interval", "20",  "--db",   database};
      if (c.ThroughTimeout) arguments.insert(arguments.begin(), {TimeoutPath, "600"});
      RunningSettings settings;
      settings.OwnSession = true;
      RunningProgram host(arguments, settings);
      ASSERT_TRUE(Polling(host));
      host.Signal(c.Signal);  // timeout sends it on: to pollhost, then to the group
      if (!c.ThroughTimeout) {
        ASSERT_EQ(kill(-host.Pid(), c.Signal), 0);
      }
      ExpectEndedGracefully(host, database);
    }
  }
}

// GNU timeout's own time running out: SIGTERM to pollhost, then to the group.
TEST(StoppingEndToEndTest, TimeoutRunningOutEndsTheRunGracefully) {
  const std::string table = WriteScratchFile("table.csv", Table);
  for (int round = 1; round <= 3; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const std::string database = FreshDatabasePath("timed.db");
    RunningSettings settings;
    settings.OwnSession = true;
    RunningProgram host({TimeoutPath, "1", PollhostPath, "--channels", table, "--json", "--cycles",
                         "0", "--interval", "20", "--db", database},
                        settings);
    ExpectEndedGracefully(host, database, 124);
  }
}

// A FIFO of this process's own, made anew and removed again: a FIFO left behind would
// hold up the next run's writing of it.
struct ScratchFifo {
  ScratchFifo() {
    unlink(Path.c_str());
    EXPECT_EQ(mkfifo(Path.c_str(), 0600), 0) << Path;
  }
  ~ScratchFifo() { unlink(Path.c_str()); }
  const std::string Path =
      testing::TempDir() + "pollhost_stopping_table_" + std::to_string(getpid()) + ".fifo";
};

// Opens `fifo` for writing, which returns once a reader (the program under test) has it
// open; -1 when none came within 30 s (the test's own reader then releases the open).
int WriterOnceReadBy(const std::string& fifo) {
  std::promise<int> opened;
  std::future<int> writer = opened.get_future();
  std::thread opening([&] { opened.set_value(open(fifo.c_str(), O_WRONLY | O_CLOEXEC)); });
  if (writer.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
    const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    opening.join();
    close(writer.get());
    close(reader);
    return -1;
  }
  opening.join();
  return writer.get();
}

// A channel table that is a FIFO whose writer sends nothing: SIGTERM ends pollhost at once
// with a line that says so (exit status 1). The test's open for writing returns once
// pollhost has opened the FIFO, after its signal handling is in place; the open itself
// never waits for a writer (see common/input_file.h).
TEST(StoppingEndToEndTest, AStopEndsTheWaitForATablePipe) {
  const ScratchFifo fifo;
  RunningSettings settings;
  settings.CaptureErrors = true;
  RunningProgram host({PollhostPath, "--channels", fifo.Path, "--json"}, settings);
  const int writer = WriterOnceReadBy(fifo.Path);
  ASSERT_GE(writer, 0);
  host.Signal(SIGTERM);
  std::string line;
  ASSERT_TRUE(host.ReadErrorLine(&line));
  EXPECT_EQ(line, "pollhost: " + fifo.Path +
                      ": stopped while waiting for the pipe's writer, nothing read");
  std::string output;
  EXPECT_EQ(host.Wait(&output, 30), 1);
  EXPECT_EQ(output, "");
  close(writer);
}

// A table given through a pipe (a shell's <(...), or a FIFO) is read when its writer has
// written it.
TEST(StoppingEndToEndTest, ATableThroughAPipeIsRead) {
  const ScratchFifo fifo;
  RunningProgram host({PollhostPath, "--channels", fifo.Path, "--json", "--cycles", "1"});
  const int writer = WriterOnceReadBy(fifo.Path);
  ASSERT_GE(writer, 0);
  ASSERT_EQ(write(writer, Table, sizeof Table - 1), static_cast<ssize_t>(sizeof Table - 1));
  close(writer);
  std::string output;
  ASSERT_EQ(host.Wait(&output, 60), 0);
  EXPECT_EQ(SummaryOf(ParseJsonLines(output)).value("values", -1), 2);
}

}  // namespace
