// pollhost --db as a person runs it: the simulated instruments polled into a SQLite
// database, read back with SQLite and compared with the run's own JSON events.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <iterator>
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
// Three values and one failure in each cycle: device 2 has no channel 1050. The full-disk test
// polls these rows alone and relies on there being exactly one failure per cycle.
const char Port1Rows[] =
    "1,1,1,500,1005,0,,D1 byte\n"
    "1,2,1,500,2006,0,,D1 word\n"
    "1,3,1,500,4010,0,,D1 float\n"
    "1,4,2,500,1050,0,,D2 beyond the block\n";
// Two values and one failure in each cycle, as device 300 is out of range. The keys start at 1
// again, so a row is identified by port and key together.
const char Port2Rows[] =
    "2,1,2,500,2007,0,,D2 word\n"
    "2,2,1,300,4030,0,,D1 parameter\n"
    "2,3,300,500,2006,0,,bad device\n";

// port, key, time, value, device, code, channel
using Sample = std::tuple<int, int, double, double, int, int, int>;
using Failure = std::tuple<int, int, std::string>;  // port, key, text

// What a run delivered, in a form that can be compared whichever source it came from. Multisets
// ignore the order in which two ports interleave, but still notice a row stored twice or missing.
struct Recorded {
  std::multiset<Sample> Samples;
  std::multiset<Failure> Failures;
  int Cycles = 0;  // finished cycles of all ports
};

// Port, key and time belong to the event and are shared by its values; the other fields come from
// the single value.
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
      // A cycle event with another result, such as 0 for a busy driver, is not counted as a
      // finished cycle.
      ++events.Cycles;
    }
  }
  return events;
}

// Cells are taken by position, so the SELECT lists have to keep the order of the fields in Sample
// and Failure. The run number limits the result to one run, as the database keeps several.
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

// Two tests depend on the positions in this list. One removes elements 3 and 4 to drop port 2, and
// the other reads the cycle count from the stored arguments by its index. A new option in front of
// --cycles changes that index.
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
  // Three cycles on each of two ports.
  ASSERT_EQ(shown.Cycles, 6);
  ASSERT_EQ(shown.Samples.size(), 5u * 3);  // five values a cycle, over two ports
  ASSERT_EQ(shown.Failures.size(), 2u * 3);
  Recorded kept = FromDatabase(database, 1);
  // Times and values are compared as exact doubles. SQLite stores a REAL in eight bytes, so
  // nothing is rounded, provided the JSON text carries enough digits.
  EXPECT_EQ(kept.Samples, shown.Samples);
  EXPECT_EQ(kept.Failures, shown.Failures);

  ProgramRun second = RunProgram(PollIntoDatabase(table, database, 2));
  ASSERT_EQ(second.ExitStatus, 0) << second.Err;
  EXPECT_EQ(FromDatabase(database, 2).Samples, FromJson(second.Out).Samples);
  EXPECT_EQ(FromDatabase(database, 2).Failures, FromJson(second.Out).Failures);
  // The first run is read again after the second has written to the same file, to show that its
  // samples did not change.
  EXPECT_EQ(FromDatabase(database, 1).Samples, kept.Samples);

  // The arguments are stored as a JSON array without the program's name, so the count after
  // --cycles, element 11 of the list above, is element 10 here.
  std::vector<SqlRow> runs = QueryDatabase(
      database,
      "SELECT run, json_extract(arguments, '$[10]'), end_time >= start_time FROM runs "
      "ORDER BY run");
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0][1].TextValue, "3");  // --cycles 3
  EXPECT_EQ(runs[1][1].TextValue, "2");
  EXPECT_EQ(runs[1][2].IntegerValue, 1);  // finished, after it started
  // The table's four rows for port 1 and three for port 2, counted for the second run alone.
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
  const std::multiset<Sample> keptSamples = FromDatabase(database, 1).Samples;
  EXPECT_EQ(keptSamples.size(), committed.Samples.size()) << kept << " of " << cycles.size();
  EXPECT_EQ(keptSamples, committed.Samples);
  EXPECT_EQ(QueryInteger(database, "SELECT count(*) FROM runs WHERE end_time IS NULL"), 1);
}

std::string FileBytes(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// A --db file pollhost cannot use is refused before anything is polled, with its real
// reason, and is byte for byte what it was; what a link points to is never touched.
TEST(DatabaseEndToEndTest, FilesItCannotUseAreRefusedBeforeAnythingIsPolledAndLeftAsTheyWere) {
  const std::string victim = WriteScratchFile("victim.txt", "plant notes\n");
  struct Case {
    const char* Name;
    std::function<void(const std::string& path)> Prepare;
    int ExitStatus;
    std::string Message;  // after "pollhost: PATH: "
  };
  const Case cases[] = {
      {"another program's database",
       [](const std::string& path) { ExecuteOnDatabase(path, "CREATE TABLE readings (t REAL)"); },
       1, "not a pollhost database"},
      {"a trigger that deletes every sample",
       [](const std::string& path) {
         ASSERT_EQ(RunProgram({PollhostPath, "--db", path, "--cycles", "1"}).ExitStatus, 0);
         ExecuteOnDatabase(path,
                           "PRAGMA journal_mode = DELETE; CREATE TRIGGER eat AFTER INSERT ON "
                           "samples BEGIN DELETE FROM samples; END");
       },
       1, "its schema has a trigger that pollhost did not make"},
      {"a symbolic link",
       [&victim](const std::string& path) { ASSERT_EQ(symlink(victim.c_str(), path.c_str()), 0); },
       1, "cannot open the database: it is a symbolic link; --db does not follow one"},
  };
  for (const Case& one : cases) {
    SCOPED_TRACE(one.Name);
    const std::string path = FreshDatabasePath(std::string(one.Name) + ".db");
    one.Prepare(path);
    const std::string before = FileBytes(path);
    ProgramRun run = RunProgram({PollhostPath, "--db", path, "--cycles", "1"});
    EXPECT_EQ(run.ExitStatus, one.ExitStatus);
    EXPECT_EQ(run.Out, "");
    EXPECT_THAT(run.Err, StartsWith("pollhost: " + path + ": " + one.Message));
    EXPECT_EQ(FileBytes(path), before);
    EXPECT_EQ(FileBytes(victim), "plant notes\n");
  }
}

TEST(DatabaseEndToEndTest, AnEmptyNameOrADirectoryIsBadUse) {
  ProgramRun empty = RunProgram({PollhostPath, "--db", ""});
  EXPECT_EQ(empty.ExitStatus, 2);
  EXPECT_THAT(empty.Err, StartsWith("pollhost: --db needs a file name\n"));
  const std::string directory = FreshDatabasePath("directory");
  rmdir(directory.c_str());
  ASSERT_EQ(mkdir(directory.c_str(), 0700), 0);
  ProgramRun run = RunProgram({PollhostPath, "--db", directory});
  EXPECT_EQ(run.ExitStatus, 2);
  EXPECT_THAT(run.Err,
              StartsWith("pollhost: --db " + directory + ": is a directory; --db needs a file"));
}

// A database pollhost made and ended, for a second run to be refused.
std::string KeptDatabase(const std::string& name) {
  const std::string path = FreshDatabasePath(name);
  EXPECT_EQ(RunProgram({PollhostPath, "--db", path, "--cycles", "1"}).ExitStatus, 0);
  return path;
}

// The system's reason, not SQLite's guess ("unable to open database file (No such file or
// directory)"): a database in write-ahead-log mode on a file system mounted read-only,
// in a mount namespace of the test's own where the system allows one.
TEST(DatabaseEndToEndTest, ADatabaseOnAReadOnlyFileSystemIsRefusedSayingSo) {
  if (RunProgram({"/usr/bin/unshare", "-rm", "/bin/true"}).ExitStatus != 0)
    GTEST_SKIP() << "no mount namespace here (unshare -rm)";
  const std::string path = KeptDatabase("read-only.db");
  const std::string before = FileBytes(path);
  ProgramRun run =
      RunProgram({"/usr/bin/unshare", "-rm", "/bin/sh", "-c",
                  "mount --bind -o ro \"$0\" \"$0\" && exec \"$@\"",
                  path.substr(0, path.rfind('/')), PollhostPath, "--db", path, "--cycles", "1"});
  EXPECT_EQ(run.ExitStatus, 1);
  EXPECT_EQ(run.Err, "pollhost: " + path + ": cannot open the database: Read-only file system\n");
  EXPECT_EQ(FileBytes(path), before);
}

TEST(DatabaseEndToEndTest, AFileItsUserMayNotWriteIsRefusedSayingSo) {
  const std::string path = KeptDatabase("denied.db");
  const std::string before = FileBytes(path);
  // Root may write any file: the run is an ordinary user's then.
  std::vector<std::string> arguments = {PollhostPath, "--db", path, "--cycles", "1"};
  if (geteuid() == 0) {
    arguments.insert(arguments.begin(),
                     {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
  } else {
    ASSERT_EQ(chmod(path.c_str(), 0440), 0);
  }
  ProgramRun run = RunProgram(arguments);
  EXPECT_EQ(run.ExitStatus, 1);
  EXPECT_EQ(run.Err, "pollhost: " + path + ": cannot open the database: Permission denied\n");
  EXPECT_EQ(FileBytes(path), before);
}

}  // namespace
