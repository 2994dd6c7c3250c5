// --csv: the rows of a run, read back with Python's csv module as a script would, are the
// run's values and failures, exactly as its JSON events give them, in the same order.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "host/base/time_text.h"
#include "host/testing/database_reading.h"
#include "host/testing/end_to_end_support.h"
#include "host/testing/json_lines.h"
#include "host/testing/subprocess.h"

namespace {

// This is the header of the channel table that pollhost reads. The CSV file it writes has ten
// columns of its own, checked in the first test.
const char Header[] = "port,key,device,code,channel,write,value,name\n";

// Names that CSV must quote (a comma, quotes), Chinese text (UTF-8: test sources are
// compiled to GBK), and rows that fail.
const char Rows[] =
    u8"1,1,1,500,2006,0,,\"温度, 外\"\n"
    u8"1,2,1,500,4010,0,,\"say \"\"hi\"\"\"\n"
    u8"1,3,1,300,2020,1,321,设定值\n"
    u8"1,4,300,500,2006,0,,bad device\n"
    u8"1,5,2,500,1050,0,,no such value\n";

// The CSV file as Python's csv module reads it: {"header": [...], "rows": [{...}]}.
Json ReadWithPython(const std::string& path) {
  // The reader script must end with status 0 and print nothing to standard error, so a complaint
  // from Python fails the test even if rows come back.
  ProgramRun reader = RunProgram({PYTHON3_PATH, CSV_READER_PATH, path});
  EXPECT_EQ(reader.ExitStatus, 0) << reader.Err;
  EXPECT_EQ(reader.Err, "");
  // With exceptions turned off, text that is not JSON gives a discarded value, and the check below
  // can show what the script printed.
  Json read = Json::parse(reader.Out, nullptr, false);
  EXPECT_FALSE(read.is_discarded()) << reader.Out;
  return read;
}

// The cells arrive as strings. stod throws on an empty one, so this is for columns that are
// filled, such as value in a row that did not fail.
double NumberOf(const Json& row, const char* column) {
  return std::stod(row.at(column).get<std::string>());
}

TEST(CsvRunTest, RowsReadBackAsTheRunsValuesAndFailures) {
  const std::string table = WriteScratchFile("table.csv", std::string(Header) + Rows);
  const std::string csv = WriteScratchFile("run.csv", "");
  ProgramRun run = RunProgram(
      {PollhostPath, "--channels", table, "--cycles", "2", "--json", "--csv", csv, "--force"});
  ASSERT_EQ(run.ExitStatus, 0) << run.Err;
  const Json read = ReadWithPython(csv);
  ASSERT_TRUE(read.is_object());
  EXPECT_EQ(read.at("header"), Json::parse(R"(["time_utc","time","port","key","name","device",
                                                "code","channel","value","raw","unit",
                                                "failure","meaning"])"));
  const Json& rows = read.at("rows");

  std::size_t at = 0;
  for (const Json& event : ParseJsonLines(run.Out)) {
    const std::string kind = event.at("event");
    if (kind == "data") {
      for (const Json& value : event.at("values")) {
        ASSERT_LT(at, rows.size());
        const Json& row = rows[at++];
        SCOPED_TRACE(row.dump());
        EXPECT_EQ(NumberOf(row, "time"), event.at("time").get<double>());
        EXPECT_EQ(row.at("key"), std::to_string(event.at("key").get<int>()));
        EXPECT_EQ(row.at("name"), event.at("name"));
        EXPECT_EQ(row.at("device"), std::to_string(value.at("device").get<int>()));
        EXPECT_EQ(row.at("code"), std::to_string(value.at("code").get<int>()));
        EXPECT_EQ(row.at("channel"), std::to_string(value.at("channel").get<int>()));
        EXPECT_EQ(NumberOf(row, "value"), value.at("value").get<double>());  // exact
        EXPECT_EQ(row.at("failure"), "");
      }
    } else if (kind == "error") {
      ASSERT_LT(at, rows.size());
      const Json& row = rows[at++];
      SCOPED_TRACE(row.dump());
      for (const char* column : {"key", "device", "code", "channel"}) {
        EXPECT_EQ(row.at(column), std::to_string(event.at(column).get<int>())) << column;
      }
      EXPECT_EQ(row.at("name"), event.at("name"));
      EXPECT_EQ(row.at("value"), "");
      EXPECT_EQ(row.at("failure"), event.at("text"));
    } else {
      continue;
    }
    const Json& row = rows[at - 1];
    EXPECT_EQ(row.at("port"), "1");
    EXPECT_EQ(row.at("time_utc"), IsoUtcTime(NumberOf(row, "time")));
  }
  EXPECT_EQ(at, rows.size());
  EXPECT_EQ(at, 2u * 5u);  // every row of the table, in both cycles
}

TEST(CsvRunTest, ToStandardOutputTheRowsReplaceTheReadableLines) {
  const std::string table = WriteScratchFile("table.csv", std::string(Header) + Rows);
  const std::string csv = WriteScratchFile("stdout.csv", "");
  RunSettings toFile;
  // Standard output is sent to a file so that the same Python reader can check it. A readable line
  // among the rows would be counted as a row.
  toFile.OutputFile = csv;
  ProgramRun run = RunProgram({PollhostPath, "--channels", table, "--csv", "-"}, toFile);
  ASSERT_EQ(run.ExitStatus, 0) << run.Err;
  const Json read = ReadWithPython(csv);
  ASSERT_TRUE(read.is_object());
  EXPECT_EQ(read.at("rows").size(), 5u);  // no banner, no cycle lines, no summary
}

// A write without read-back is followed by nothing: a run of it has no row to write.
TEST(CsvRunTest, ARunWithoutRowsStillWritesTheHeader) {
  const std::string table =
      WriteScratchFile("table.csv", std::string(Header) + "1,1,1,300,2020,1,5,W\n");
  const std::string csv = WriteScratchFile("empty.csv", "");
  ProgramRun run =
      RunProgram({PollhostPath, "--channels", table, "--readback", "off", "--csv", csv, "--force"});
  ASSERT_EQ(run.ExitStatus, 0) << run.Err;
  const Json read = ReadWithPython(csv);
  ASSERT_TRUE(read.is_object());
  EXPECT_EQ(read.at("header").size(), 13u);
  EXPECT_TRUE(read.at("rows").empty());
}

// A symbolic link planted at an output's path, as anyone who may write the directory can:
// refused with its reason, --force or not, and the file it points at left as it was.
TEST(CsvRunTest, NoOutputFileFollowsASymbolicLinkPlantedAtItsPath) {
  const std::string table = WriteScratchFile("table.csv", std::string(Header) + Rows);
  const std::string victim = WriteScratchFile("victim.txt", "the victim's own data\n");
  for (const char* option : {"--csv", "--archive", "--trace-file"}) {
    for (bool force : {false, true}) {
      const std::string planted = victim + option;
      unlink(planted.c_str());
      ASSERT_EQ(symlink(victim.c_str(), planted.c_str()), 0);
      std::vector<std::string> arguments = {PollhostPath, "--channels", table, option, planted};
      if (force) arguments.push_back("--force");
      ProgramRun run = RunProgram(arguments);
      EXPECT_EQ(run.ExitStatus, 2) << option;
      EXPECT_EQ(run.Err, "pollhost: " + planted +
                             (force ? ": is a symbolic link; --force replaces only a regular file"
                                    : ": already exists (--force replaces it)") +
                             "\ntry 'pollhost --help'\n");
      EXPECT_EQ(run.Out, "");
      std::ifstream file(victim, std::ios::binary);
      EXPECT_EQ(std::string(std::istreambuf_iterator<char>(file), {}), "the victim's own data\n");
    }
  }
}

}  // namespace

namespace {

// A table in engineering units against the built-in simulator: every output takes value,
// raw, unit and meaning from the same records, so JSON, CSV and the database agree, and
// each value is its raw value scaled.
TEST(CsvRunTest, EngineeringUnitsAndMeaningsReachEveryOutputAlike) {
  const std::string csv = WriteScratchFile("units.csv", "");
  const std::string database = FreshDatabasePath("units.db");
  ProgramRun run = RunProgram({PollhostPath, "--channels", UNITS_TABLE_PATH, "--cycles", "1",
                               "--json", "--csv", csv, "--db", database, "--force"});
  ASSERT_EQ(run.ExitStatus, 0) << run.Err;
  struct Units {
    double Scale;
    double Offset;
    const char* Unit;
  };
  const std::map<int, Units> unitsByKey = {
      {1, {0.1, -40, u8"°C"}}, {2, {1, 0, "rpm"}}, {3, {0.1, 0, u8"°C"}}};
  std::map<int, Json> valueByKey;
  Json failure;
  for (const Json& event : ParseJsonLines(run.Out)) {
    if (event.at("event") == "data") {
      const int key = event.at("key");
      const Units& units = unitsByKey.at(key);
      EXPECT_EQ(event.at("unit"), units.Unit);
      const Json& value = event.at("values").at(0);
      EXPECT_EQ(value.at("value").get<double>(),
                value.at("raw").get<double>() * units.Scale + units.Offset)
          << value.dump();
      valueByKey[key] = value;
    } else if (event.at("event") == "error") {
      failure = event;
    }
  }
  ASSERT_EQ(valueByKey.size(), 3u) << run.Out;
  // The parameter was written as 215 and reads back as it: 21.5 degrees.
  EXPECT_EQ(valueByKey[3].at("raw"), 215);
  EXPECT_EQ(valueByKey[3].at("value").get<double>(), 215 * 0.1);
  EXPECT_EQ(valueByKey[2].at("raw"), valueByKey[2].at("value"));
  EXPECT_EQ(failure.at("meaning"), "the device number is outside 0 to 255") << run.Out;

  const Json rows = ReadWithPython(csv).at("rows");
  ASSERT_EQ(rows.size(), 4u);
  for (const Json& row : rows) {
    SCOPED_TRACE(row.dump());
    const int key = std::stoi(row.at("key").get<std::string>());
    if (key == 4) {
      EXPECT_EQ(row.at("failure"), failure.at("text"));
      EXPECT_EQ(row.at("meaning"), failure.at("meaning"));
      continue;
    }
    EXPECT_EQ(NumberOf(row, "value"), valueByKey[key].at("value").get<double>());
    EXPECT_EQ(NumberOf(row, "raw"), valueByKey[key].at("raw").get<double>());
    EXPECT_EQ(row.at("unit"), unitsByKey.at(key).Unit);
  }

  const std::vector<SqlRow> samples =
      QueryDatabase(database, "SELECT key, value, raw FROM samples ORDER BY key");
  ASSERT_EQ(samples.size(), 3u);
  for (const SqlRow& sample : samples) {
    const Json& value = valueByKey[static_cast<int>(sample[0].IntegerValue)];
    EXPECT_EQ(sample[1].RealValue, value.at("value").get<double>());
    EXPECT_EQ(sample[2].RealValue, value.at("raw").get<double>());
  }
  EXPECT_EQ(QueryInteger(database, "SELECT count(*) FROM channels WHERE key = 1 AND unit = '" +
                                       std::string(u8"°C") + "'"),
            1);
  EXPECT_EQ(QueryInteger(database,
                         "SELECT count(*) FROM failures WHERE meaning = "
                         "'the device number is outside 0 to 255'"),
            1);
}

}  // namespace
