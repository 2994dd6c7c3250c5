/*
 * Runs SampleDatabase on real SQLite files and checks what it leaves on disk. The tests open a
 * store with OpenForRun and, where rows matter, write cycles through it and read the file back by
 * its path, not through the store object. Files that an older or a foreign program would have made
 * are prepared with plain SQL first, then given to the same OpenForRun. The refusal tests compare
 * the file's bytes and the HostFailure message instead of rows. Tests share helpers but no
 * database: each names its own file through FreshDatabasePath, and several depend on the store
 * being closed, or still open, at the moment they look.
 */
#include "host/outputs/database/sample_database.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>

#include "host/base/host_failure.h"
#include "host/outputs/database/sample_schema.h"
#include "host/testing/database_reading.h"

namespace {

using testing::ElementsAre;
using testing::HasSubstr;

// Channel fields are port, key, name, device, code and channel; the unit is left at its default.
// The samples below mostly use port 7 and key 42 so that they match the first channel. The name
// outside ASCII and the arguments with a space and quotes make the round trip through UTF-8 and
// JSON worth checking.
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
  // The regular-file test comes before the open because opening a FIFO for reading would block
  // until something writes to it. stat follows links, so a link to a file gives the target's bytes
  // and a dangling link gives an empty string.
  if (stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return "";
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// The message of the HostFailure of `status` that `open` throws; empty (and the test
// fails) otherwise.
std::string FailureOf(const std::function<void()>& open,
                      ExitStatus status = ExitStatus::HostFault) {
  // Only HostFailure is caught; another exception type leaves the helper and fails the test by
  // itself. A wrong status is reported without stopping, so the caller still gets the message to
  // compare.
  try {
    open();
  } catch (const HostFailure& failure) {
    EXPECT_EQ(failure.Status(), status) << failure.what();
    return failure.what();
  }
  ADD_FAILURE() << "no HostFailure";
  return "";
}

// A database pollhost made, with one run in it, in rollback-journal mode (so that the
// file alone holds it), then changed by `sql` as another program would.
void MadeByPollhostThen(const std::string& path, const std::string& sql) {
  SampleDatabase::OpenForRun(path, TwoChannelRun(1));
  ExecuteOnDatabase(path, "PRAGMA journal_mode = DELETE; " + sql);
}

// Covers a file's whole life: created, given its run, ended, closed, then read back cold. Marks
// and schema version are checked as well as rows, since a later opening judges the file by them.
TEST(SampleDatabaseTest, ANewFileGetsTheSchemaMarksAndTheRunWithItsChannels) {
  const std::string path = FreshDatabasePath("new.db");
  {
    // The fraction .125, like the .5 given to EndRun, is exact in binary, so the times can be
    // compared with plain equality after the round trip.
    auto database = SampleDatabase::OpenForRun(path, TwoChannelRun(1797500000.125));
    EXPECT_EQ(database->RunId(), 1);
    // Read while the store is still open, which also shows that the run was committed by
    // OpenForRun itself. end_time stays NULL until EndRun, and that is how an unfinished run is
    // told apart.
    EXPECT_EQ(QueryInteger(path, "SELECT count(*) FROM runs WHERE end_time IS NULL"), 1);
    database->EndRun(1797500060.5);
  }
  EXPECT_EQ(QueryInteger(path, "PRAGMA user_version"), SampleSchemaVersion);
  // The same number as the decimal 1094996566 that the hand-made files below set. It is written
  // out rather than taken from the constant, so a changed mark, which would shut out existing
  // files, fails here.
  EXPECT_EQ(QueryInteger(path, "PRAGMA application_id"), 0x41445256);
  // The journal mode is kept in the file, so it still reads as wal after the store that set it has
  // closed.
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
  // Extremes of double: a fraction with no exact binary form, a tiny negative, the largest, the
  // smallest denormal, an infinity and NaN. They survive because values are bound as doubles and
  // never pass through decimal text. NaN is the exception and becomes NULL.
  const double values[] = {0.1,
                           -1e-300,
                           std::numeric_limits<double>::max(),
                           std::numeric_limits<double>::denorm_min(),
                           -std::numeric_limits<double>::infinity(),
                           std::numeric_limits<double>::quiet_NaN()};
  CycleRecords cycle;
  for (double value : values)
    cycle.Samples.push_back({7, 42, 1797500000.25, {1, 500, 2006, value}});
  // The first failure names key 43, the second has none and must come back with a NULL key. Both
  // leave the meaning at its default.
  cycle.Failures.push_back({7, 43, 1797500000.5, u8"设备号超界。通道名 = P"});
  cycle.Failures.push_back({7, std::nullopt, 1797500000.75, "x"});
  // The temporary store closes at the end of the statement, before the queries. Six samples do not
  // fill a block of 64, so this takes only the one-row insert; the many-value test further down
  // covers the block insert.
  SampleDatabase::OpenForRun(path, TwoChannelRun(1))->Write(cycle);

  // rowid order is insertion order. All six samples share port, key and time, so matching them by
  // index also requires that ordering a batch by key keeps equal samples in the order given.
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
    // NaN is unequal even to itself, so the stored cell is judged by its type and not by its
    // value.
    if (std::isnan(values[i])) {
      EXPECT_EQ(samples[i][4].Type, SqlCell::Null);
    } else {
      EXPECT_EQ(samples[i][4].Type, SqlCell::Real);
      EXPECT_EQ(samples[i][4].RealValue, values[i]);
    }
  }
  // Ordered by time, the keyed failure (.5) comes before the keyless one (.75).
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
  // Each pass closes its store before the next one opens the file. Run 2, for example, writes the
  // value 20 at time 200 and must get the id 2.
  for (int run = 1; run <= 3; ++run) {
    auto database = SampleDatabase::OpenForRun(path, TwoChannelRun(run));
    EXPECT_EQ(database->RunId(), run);
    CycleRecords cycle;
    cycle.Samples.push_back({7, 42, 100.0 * run, {1, 500, 2006, 10.0 * run}});
    database->Write(cycle);
    database->EndRun(100.0 * run + 1);
  }
  // The join includes run because the channels are recorded anew for every run. Joined on port and
  // key alone, each sample would match three channel rows.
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
  // Two channels for each of three runs.
  EXPECT_EQ(QueryInteger(path, "SELECT count(*) FROM channels"), 6);
  EXPECT_EQ(QueryInteger(path, "SELECT count(*) FROM runs WHERE end_time IS NOT NULL"), 3);
}

// A file of the first schema (before port events) keeps its runs and gets the table.
// A file an older pollhost made, as it made it, with a run in it: a new run is appended
// after the file is brought up to the current schema, and the old rows stay as they were.
TEST(SampleDatabaseTest, AFileOfAnOlderSchemaIsTakenUpAndAppendedTo) {
  for (int version : {1, 2}) {
    SCOPED_TRACE(version);
    const std::string path = FreshDatabasePath("version" + std::to_string(version) + ".db");
    // Version 1 is the base schema alone and version 2 adds port_events; neither has the raw and
    // meaning columns. The inserts name no columns, so their value counts must fit the old tables
    // exactly: eight for samples, five for failures. Without the application id the file would not
    // be recognised as pollhost's.
    std::string older =
        std::string(CreateSampleSchemaSql) + (version >= 2 ? CreatePortEventsSql : "") +
        "PRAGMA application_id = 1094996566; PRAGMA user_version = " + std::to_string(version) +
        "; INSERT INTO runs VALUES (1, 1.5, 2.5, 'm', 'v', '[]');"
        "INSERT INTO samples VALUES (1, 7, 42, 2, 300, 1, 500, 2006);"
        "INSERT INTO failures VALUES (1, 7, 42, 2, 'x');";
    ExecuteOnDatabase(path, older);
    // From version 1 the opening applies additions 2 and 3, from version 2 only addition 3, and
    // then sets user_version, all in the transaction that records the run.
    auto database = SampleDatabase::OpenForRun(path, TwoChannelRun(2));
    EXPECT_EQ(database->RunId(), 2);
    EXPECT_EQ(QueryInteger(path, "PRAGMA user_version"), SampleSchemaVersion);
    CycleRecords cycle;
    // Value and raw value differ (21.5 and 215), so storing one in the other's column would show.
    cycle.Samples.push_back({7, 42, 3, DeliveredValue(1, 500, 2006, 21.5, 215)});
    cycle.Failures.push_back({7, 42, 3, "y", "a meaning"});
    // For a lost port the reason is stored and the offline seconds are written as NULL, so the 0
    // here never reaches the table.
    cycle.PortEvents.push_back({7, PortStatus::Lost, 3, "line lost: x", 0});
    database->Write(cycle);
    EXPECT_EQ(QueryInteger(path, "SELECT count(*) FROM port_events WHERE run = 2"), 1);
    EXPECT_EQ(QueryInteger(path, "SELECT count(*) FROM runs"), 2);
    // Rows from before the raw column existed read as NULL there: no raw value is made up for
    // them.
    EXPECT_EQ(QueryInteger(path, "SELECT count(*) FROM samples WHERE run = 1 AND raw IS NULL"), 1);
    EXPECT_EQ(QueryInteger(path, "SELECT CAST(raw AS INTEGER) FROM samples WHERE run = 2"), 215);
    // 21.5 times 10 is exactly 215 in binary, so the cast cannot land on 214.
    EXPECT_EQ(QueryInteger(path, "SELECT CAST(value * 10 AS INTEGER) FROM samples WHERE run = 2"),
              215);
    EXPECT_EQ(QueryInteger(path, "SELECT count(*) FROM failures WHERE meaning = 'a meaning'"), 1);
    // An old failure gets an empty meaning, not NULL, unlike the raw value of an old sample.
    EXPECT_EQ(QueryInteger(path, "SELECT count(*) FROM failures WHERE run = 1 AND meaning = ''"),
              1);
    // Closing the last connection folds the write-ahead log into the file, so the next opening
    // judges a file that is complete by itself.
    database.reset();
    // A file brought up is judged as one made at the current version.
    EXPECT_NO_THROW(SampleDatabase::OpenForRun(path, TwoChannelRun(3)));
  }
}

// Each file is refused with its reason before anything is written to it: a file that
// was there is left byte for byte as it was, and none is left where there was none.
TEST(SampleDatabaseTest, FilesItCannotUseAreRefusedAndLeftUnchanged) {
  struct Case {
    const char* Name;
    std::function<void(const std::string& path)> Prepare;
    const char* Message;  // after "PATH: "
  };
  // The target of the link cases. It is compared after every case, so a write that went through a
  // link would be noticed.
  const std::string victim = FreshDatabasePath("victim.txt");
  std::ofstream(victim) << "not to be written\n";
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
      {"another program's database in WAL mode",
       [](const std::string& path) {
         ExecuteOnDatabase(path, "PRAGMA journal_mode = WAL; CREATE TABLE readings (t REAL)");
       },
       "not a pollhost database"},
      {"a newer schema",
       [](const std::string& path) { MadeByPollhostThen(path, "PRAGMA user_version = 4"); },
       "made by a newer pollhost (database schema version 4; this pollhost writes version 3)"},
      {"our mark on other tables",
       [](const std::string& path) {
         ExecuteOnDatabase(path,
                           "CREATE TABLE runs (run INTEGER PRIMARY KEY); "
                           "PRAGMA application_id = 1094996566; PRAGMA user_version = 1");
       },
       "a pollhost database without its table channels; --db needs a new file or one that "
       "pollhost made"},
      {"a column more",
       [](const std::string& path) {
         MadeByPollhostThen(path, "ALTER TABLE samples ADD COLUMN unit TEXT");
       },
       "a pollhost database whose table samples is not as pollhost makes it"},
      {"a column less",
       [](const std::string& path) {
         MadeByPollhostThen(path, "ALTER TABLE failures DROP COLUMN text");
       },
       "a pollhost database whose table failures is not as pollhost makes it"},
      {"a table a later version added, changed",
       [](const std::string& path) {
         MadeByPollhostThen(path, "DROP TABLE port_events; CREATE TABLE port_events (run INTEGER)");
       },
       "a pollhost database whose table port_events is not as pollhost makes it"},
      {"an index gone",
       [](const std::string& path) {
         MadeByPollhostThen(path, "DROP INDEX samples_by_key_and_time");
       },
       "a pollhost database without its index samples_by_key_and_time"},
      {"a trigger that deletes samples",
       [](const std::string& path) {
         MadeByPollhostThen(path,
                            "CREATE TRIGGER eat AFTER INSERT ON samples "
                            "BEGIN DELETE FROM samples; END");
       },
       "its schema has a trigger that pollhost did not make; pollhost does not run another "
       "program's SQL (remove it, or give --db a new file)"},
      {"a view",
       [](const std::string& path) {
         MadeByPollhostThen(path, "CREATE VIEW recent AS SELECT * FROM samples");
       },
       "its schema has a view that pollhost did not make"},
      {"not a database",
       [](const std::string& path) {
         std::ofstream(path) << "port,key\n1,2\n" << std::string(600, 'x');
       },
       "cannot open the database: file is not a database"},
      {"a symbolic link to a file",
       [&victim](const std::string& path) { ASSERT_EQ(symlink(victim.c_str(), path.c_str()), 0); },
       "cannot open the database: it is a symbolic link; --db does not follow one (name the "
       "file itself)"},
      {"a symbolic link to nothing",
       [](const std::string& path) {
         ASSERT_EQ(symlink((path + ".nowhere").c_str(), path.c_str()), 0);
       },
       "cannot open the database: it is a symbolic link"},
      {"a symbolic link as its write-ahead log",
       [&victim](const std::string& path) {
         ASSERT_EQ(symlink(victim.c_str(), (path + "-wal").c_str()), 0);
       },
       "cannot open the database: $PATH-wal is a symbolic link; --db does not follow one"},
      {"a FIFO", [](const std::string& path) { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); },
       "cannot open the database: it is not a regular file"},
      {"in a directory that is not there", nullptr,
       "cannot open the database: No such file or directory"},
  };
  // Messages are matched as substrings, so a case may give only the start of its text. The path
  // and colon in front of it are required each time.
  for (const Case& one : cases) {
    SCOPED_TRACE(one.Name);
    std::string path = FreshDatabasePath(std::string(one.Name) + ".db");
    if (one.Prepare) {
      one.Prepare(path);
    } else {
      // A case without a Prepare step gets a path whose parent directory does not exist, so the
      // file cannot be created either.
      path = FreshDatabasePath("missing") + "/run.db";
    }
    struct stat status {};
    // lstat looks at the link itself, so a dangling link counts as there and must still be there
    // afterwards. In the write-ahead-log case only the log's name is a link and the database is
    // absent; no new file may remain.
    const bool there = lstat(path.c_str(), &status) == 0;
    const std::string before = FileBytes(path);
    const std::string victimBefore = FileBytes(victim);
    std::string message = one.Message;
    // Puts the real path in place of the five characters of $PATH: for /t/a.db the text becomes
    // "/t/a.db-wal is a symbolic link".
    const std::size_t named = message.find("$PATH");
    if (named != std::string::npos) message.replace(named, 5, path);
    EXPECT_THAT(FailureOf([&] { SampleDatabase::OpenForRun(path, TwoChannelRun(2)); }),
                HasSubstr(path + ": " + message));
    EXPECT_EQ(FileBytes(path), before);
    EXPECT_EQ(FileBytes(victim), victimBefore);
    EXPECT_EQ(lstat(path.c_str(), &status) == 0, there);
    // A connection that opened a database in write-ahead-log mode the usual way would create this
    // shared-memory file. Its absence shows that the judging left nothing beside the file.
    EXPECT_EQ(lstat((path + "-shm").c_str(), &status), -1);
  }
}

TEST(SampleDatabaseTest, AnEmptyNameAndADirectoryAreBadUse) {
  EXPECT_EQ(FailureOf([] { SampleDatabase::OpenForRun("", TwoChannelRun(1)); }, ExitStatus::BadUse),
            "--db needs a file name");
  const std::string directory = FreshDatabasePath("directory.db");
  // A directory left at this path would make mkdir fail. The result is ignored because there may
  // be nothing to remove.
  rmdir(directory.c_str());
  ASSERT_EQ(mkdir(directory.c_str(), 0700), 0);
  EXPECT_EQ(FailureOf([&] { SampleDatabase::OpenForRun(directory, TwoChannelRun(1)); },
                      ExitStatus::BadUse),
            "--db " + directory + ": is a directory; --db needs a file");
}

// Plant data and the run's arguments: readable by the owner's group at most, whatever
// the umask lets through beyond that; the journals take the database's mode.
TEST(SampleDatabaseTest, ANewFileIsMadeReadableByItsOwnerAndGroupOnly) {
  const std::string path = FreshDatabasePath("mode.db");
  // 022 would let everybody read a file created as 0666, so the 0640 expected below has to come
  // from the mode pollhost asks for. The umask belongs to the whole process and is put back right
  // after the opening.
  const mode_t umaskBefore = umask(022);
  auto database = SampleDatabase::OpenForRun(path, TwoChannelRun(1));
  umask(umaskBefore);
  CycleRecords one;
  one.Samples.push_back({7, 42, 1, {1, 500, 2006, 1}});
  database->Write(one);  // the log is there now
  // The store must still be open here, since SQLite deletes the log when the last connection
  // closes.
  for (const std::string& file : {path, path + "-wal"}) {
    SCOPED_TRACE(file);
    struct stat status {};
    ASSERT_EQ(stat(file.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0640u);
  }
}

// A file of a person's own tables and indexes beside pollhost's is still pollhost's.
TEST(SampleDatabaseTest, TablesAndIndexesOfAPersonsOwnAreLeftAlone) {
  const std::string path = FreshDatabasePath("own.db");
  // One addition is a separate table, the other an index on pollhost's own samples table. Neither
  // counts as a changed schema, whereas an added column, trigger or view does.
  MadeByPollhostThen(path,
                     "CREATE TABLE notes (text TEXT); CREATE INDEX samples_by_time ON samples "
                     "(time)");
  auto database = SampleDatabase::OpenForRun(path, TwoChannelRun(2));
  EXPECT_EQ(database->RunId(), 2);
}

// A batch of many values goes in by blocks of rows and the rest one by one: every row
// keeps each of its own columns (none shifted to a neighbour's), NaN included, in the
// order by port and key, each key's in time order.
TEST(SampleDatabaseTest, AManyValueBatchKeepsEveryRowWhole) {
  const std::string path = FreshDatabasePath("many.db");
  struct Written {
    int Port, Key, Cycle;
  };
  std::vector<Written> written;
  std::vector<CycleRecords> cycles(3);
  for (int cycle = 0; cycle < 3; ++cycle) {
    // Port 9 is given before port 4, so the rows reach the file in the expected order only if the
    // batch is really sorted.
    for (int port : {9, 4}) {
      for (int key = 1; key <= 23; ++key) {
        written.push_back({port, key, cycle});
        // Each value names its row: port 9, key 2, cycle 1 gives 9002.25. Quarters are exact in
        // binary. Device, code and channel below lie in ranges of their own (2, 309 and 2006 for
        // that row), so a column shifted by one shows.
        const double value =
            key == 5 ? std::numeric_limits<double>::quiet_NaN() : port * 1000.0 + key + cycle / 4.0;
        cycles[static_cast<std::size_t>(cycle)].Samples.push_back(
            {port, key, 100.0 + cycle, {key % 7, 300 + port, 2000 + key * 3, value}});
      }
    }
  }
  auto database = SampleDatabase::OpenForRun(path, TwoChannelRun(1));
  database->WriteCycles(cycles);
  // The sort must be stable: rows were added cycle by cycle, so those with equal port and key stay
  // in time order. Key 5 then falls on rows 12 to 14 and 81 to 83, one group in each block of 64.
  // Bindings outlast a reset, so a NULL left over from the first block would show in the second.
  std::stable_sort(written.begin(), written.end(), [](const Written& a, const Written& b) {
    return a.Port != b.Port ? a.Port < b.Port : a.Key < b.Key;
  });
  std::vector<SqlRow> samples = QueryDatabase(
      path,
      "SELECT run, port, key, time, value, device, code, channel FROM samples ORDER BY rowid");
  ASSERT_EQ(samples.size(), written.size());  // 138: two blocks of 64 and ten rows
  for (std::size_t i = 0; i < samples.size(); ++i) {
    SCOPED_TRACE(i);
    const Written& row = written[i];
    EXPECT_EQ(samples[i][0].IntegerValue, 1);
    EXPECT_EQ(samples[i][1].IntegerValue, row.Port);
    EXPECT_EQ(samples[i][2].IntegerValue, row.Key);
    EXPECT_EQ(samples[i][3].RealValue, 100.0 + row.Cycle);
    if (row.Key == 5) {
      EXPECT_EQ(samples[i][4].Type, SqlCell::Null);
    } else {
      EXPECT_EQ(samples[i][4].RealValue, row.Port * 1000.0 + row.Key + row.Cycle / 4.0);
    }
    EXPECT_EQ(samples[i][5].IntegerValue, row.Key % 7);
    EXPECT_EQ(samples[i][6].IntegerValue, 300 + row.Port);
    EXPECT_EQ(samples[i][7].IntegerValue, 2000 + row.Key * 3);
  }
}

// A write that fails midway (here the failures' table taken away by another program, as
// a full disk would refuse a page) keeps nothing of its batch, not even the samples
// written before, and the connection takes the next one.
TEST(SampleDatabaseTest, AFailedWriteKeepsNothingOfItsBatch) {
  const std::string path = FreshDatabasePath("refused.db");
  auto database = SampleDatabase::OpenForRun(path, TwoChannelRun(1));
  // Renamed from another connection after the store prepared its inserts. SQLite prepares a
  // statement again when the schema has changed, so the error appears when the failure row is
  // stepped.
  ExecuteOnDatabase(path, "ALTER TABLE failures RENAME TO elsewhere");
  // WriteCycles inserts the samples of all cycles before any failure, so both samples are already
  // in the open transaction when the failure is refused.
  std::vector<CycleRecords> refused(2);
  refused[0].Samples.push_back({7, 42, 1, {1, 500, 2006, 1}});
  refused[1].Samples.push_back({7, 42, 2, {1, 500, 2006, 2}});
  refused[1].Failures.push_back({7, 42, 2, "second"});
  EXPECT_THAT(FailureOf([&] { database->WriteCycles(refused); }),
              HasSubstr(path + ": cannot write the database: no such table: failures"));

  // This cycle has no failure and so does not need the missing table. Its BEGIN succeeds only if
  // the refused batch was rolled back, because SQLite does not nest transactions.
  CycleRecords next;
  next.Samples.push_back({7, 42, 3, {1, 500, 2006, 3}});
  database->Write(next);
  std::vector<SqlRow> samples = QueryDatabase(path, "SELECT value FROM samples");
  ASSERT_EQ(samples.size(), 1u);
  EXPECT_EQ(samples[0][0].RealValue, 3);
}

}  // namespace
