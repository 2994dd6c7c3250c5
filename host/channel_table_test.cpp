#include "host/channel_table.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <fstream>
#include <set>

#include "common/bounded_text.h"
#include "host/table_checks.h"
#include "host/testing/failure_of.h"
#include "host/testing/scratch_files.h"

namespace {

// Test sources are compiled with GBK as the execution character set, so UTF-8 text
// (what a table file holds) is written with u8 literals and GBK bytes in hex.
const std::string Header = "port,key,device,code,channel,write,value,name\n";

// Why serves twice: it labels the case when it fails and, through TestName, becomes part of the
// test's name, so it has to be unique within the suite.
struct MalformedTable {
  const char* Why;
  std::string Text;
  std::string Message;
};

// GoogleTest finds this by argument-dependent lookup. Without it a failing case would be shown as
// a dump of the struct's bytes.
void PrintTo(const MalformedTable& table, std::ostream* out) { *out << table.Why; }

// "first bad row wins" -> "first_bad_row_wins"
std::string TestName(const std::string& why) {
  // GoogleTest accepts only letters, digits and underscores in a parameterised name, so "name not
  // UTF-8" becomes "name_not_UTF_8". Two descriptions that differ only in punctuation would
  // collide.
  std::string name;
  // The cast matters because isalnum is undefined for negative values, which a plain char can
  // hold.
  for (char c : why) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return name;
}

// Has no state of its own; it only gives TEST_P access to the parameter.
class MalformedTableTest : public testing::TestWithParam<MalformedTable> {};

TEST_P(MalformedTableTest, NamesTheFileTheLineAndTheFault) {
  // The rows are assigned only if the parse returns, so finding them empty afterwards shows that
  // no partial table came out. The status starts as Success so that BadUse can only come from the
  // failure.
  std::vector<ChannelRow> rows;
  ExitStatus status = ExitStatus::Success;
  EXPECT_EQ(FailureOf([&] { rows = ParseChannelTable(GetParam().Text, "t.csv"); }, &status),
            GetParam().Message);
  EXPECT_EQ(status, ExitStatus::BadUse);
  EXPECT_TRUE(rows.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Rows, MalformedTableTest,
    testing::Values(
        MalformedTable{"empty file", "",
                       "t.csv: no header line (expected "
                       "port,key,device,code,channel,write,value,name)"},
        MalformedTable{"comments only", "# nothing\n\n",
                       "t.csv: no header line (expected "
                       "port,key,device,code,channel,write,"
                       "value,name)"},
        MalformedTable{"header misspelt", "# c\nport,key,dev,code,channel,write,value,name\n",
                       "t.csv:2: the header must be "
                       "port,key,device,code,channel,write,value,name, then any of scale, offset "
                       "and unit, each once"},
        MalformedTable{"header short", "port,key,device\n",
                       "t.csv:1: the header must be "
                       "port,key,device,code,channel,write,value,name, then any of scale, offset "
                       "and unit, each once"},
        MalformedTable{"too few fields", Header + "1,2,1,500,2006,0,\n",
                       "t.csv:2: 7 fields, expected 8 "
                       "(port,key,device,code,channel,write,value,name)"},
        MalformedTable{"too many fields", Header + "\n1,2,1,500,2006,0,,T1,extra\n",
                       "t.csv:3: 9 fields, expected 8 "
                       "(port,key,device,code,channel,write,value,name)"},
        MalformedTable{"letters in device", Header + "1,2,x1,500,2006,0,,T1\n",
                       "t.csv:2: device \"x1\" is not an integer"},
        MalformedTable{"fraction in key", Header + "1,2.5,1,500,2006,0,,T1\n",
                       "t.csv:2: key \"2.5\" is not an integer"},
        MalformedTable{"sign alone", Header + "-,2,1,500,2006,0,,T1\n",
                       "t.csv:2: port \"-\" is not an integer"},
        MalformedTable{"empty channel", Header + "1,2,1,500,,0,,T1\n", "t.csv:2: channel is empty"},
        MalformedTable{"empty write", Header + "1,2,1,300,2020, ,5,T1\n",
                       "t.csv:2: write is empty"},
        MalformedTable{"code too large", Header + "1,2,1,2147483648,2006,0,,T1\n",
                       "t.csv:2: code \"2147483648\" does not fit in 32 bits"},
        MalformedTable{"long digits then letter", Header + "1,2,1,500,99999999999x,0,,T1\n",
                       "t.csv:2: channel \"99999999999x\" is not an integer"},
        MalformedTable{"quote not closed", Header + "1,2,1,500,2006,0,,\"T1\n",
                       "t.csv:2: a quoted field is not closed"},
        MalformedTable{"text after quote", Header + "1,2,1,500,2006,0,\"5\"x,T1\n",
                       "t.csv:2: text after the closing quote of field 7"},
        MalformedTable{"name not UTF-8", Header + "1,2,1,500,2006,0,,\xFF\xFE\n",
                       "t.csv:2: name is not UTF-8 text"},
        MalformedTable{"value not UTF-8", Header + "1,2,1,300,2020,1,\xC3,T1\n",
                       "t.csv:2: value is not UTF-8 text"},
        MalformedTable{"name outside GBK", Header + u8"1,2,1,500,2006,0,,T\U0001F600\n",
                       u8"t.csv:2: name \"T\U0001F600\" holds a character that GBK cannot write"},
        // 2^64 + 5 once read as 5.
        MalformedTable{"twenty digits", Header + "1,2,18446744073709551621,500,2006,0,,T1\n",
                       "t.csv:2: device \"18446744073709551621\" does not fit in 32 bits"},
        // The module takes its texts as C strings: a NUL would cut them short.
        MalformedTable{"a NUL byte", Header + std::string("1,2,1,300,4020,1,1.5\0junk,T1\n", 29),
                       "t.csv:2: the line holds a NUL byte"},
        MalformedTable{"a line too long", Header + "# " + std::string(64 * 1024, 'x') + "\n",
                       "t.csv:2: the line is too long: more than 65536 bytes"},
        // Quoted input is cut to 60 characters and escaped.
        MalformedTable{
            "a long field", Header + "1,2," + std::string(100, '7') + "x,500,2006,0,,T1\n",
            "t.csv:2: device \"" + std::string(60, '7') + "...\" (101 bytes) is not an integer"},
        MalformedTable{"escapes in a field", Header + "1,2,x\x1B]0;t\x07\x1B[2J,500,2006,0,,T1\n",
                       "t.csv:2: device \"x\\x1B]0;t\\x07\\x1B[2J\" is not an integer"},
        MalformedTable{"first bad row wins",
                       Header + "1,2,1,500,2006,0,,T1\n1,3,1,500,x,0,,\n1,y,1,500,2006,0,,\n",
                       "t.csv:3: channel \"x\" is not an integer"}),
    [](const testing::TestParamInfo<MalformedTable>& info) { return TestName(info.param.Why); });

TEST(ChannelTableTest, ReadsGoodRowsWithCommentsBlankLinesAndQuotes) {
  const std::string text = std::string("\xEF\xBB\xBF# channels of the test rig\r\n") +
                           "port,key,device,code,channel,write,value,name\r\n" + "\r\n" +
                           "   # a comment after blanks\n" +
                           " 7 , 42 , 1 , 500 , 2006 , 0 ,  , T1 \n" +
                           u8"7,43,300,300,123,1,-12.5,\"温度, 上\"\"层\"\"\"\n" +
                           "-1,-2147483648,2147483647,400,4030,0,,\n";
  std::vector<ChannelRow> rows;
  // ASSERT rather than EXPECT, here and for the size, because the checks below index rows 0 to 2.
  ASSERT_EQ(FailureOf([&] { rows = ParseChannelTable(text, "t.csv"); }), NoFailure);
  ASSERT_EQ(rows.size(), 3u);

  EXPECT_EQ(rows[0].Line, 5);
  EXPECT_EQ(rows[0].Port, 7);
  EXPECT_EQ(rows[0].Key, 42);
  EXPECT_EQ(rows[0].Device, 1);
  EXPECT_EQ(rows[0].Code, 500);
  EXPECT_EQ(rows[0].Channel, 2006);
  EXPECT_EQ(rows[0].Write, 0);
  EXPECT_EQ(rows[0].Value, "");
  EXPECT_EQ(rows[0].NameGbk, "T1");

  // Meaning is the module's business: device 300, channel 123 and code 400 pass as given.
  EXPECT_EQ(rows[1].Device, 300);
  EXPECT_EQ(rows[1].Channel, 123);
  EXPECT_EQ(rows[1].Write, 1);
  EXPECT_EQ(rows[1].ValueGbk, "-12.5");
  EXPECT_EQ(rows[1].Name, u8"温度, 上\"层\"");
  // 温 CEC2, 度 B6C8, 上 C9CF, 层 B2E3
  EXPECT_EQ(rows[1].NameGbk, "\xCE\xC2\xB6\xC8, \xC9\xCF\"\xB2\xE3\"");

  EXPECT_EQ(rows[2].Port, -1);
  // Written as a subtraction because 2147483648 does not fit in an int, so the lowest value has no
  // plain int literal. With the next check this covers both ends of the 32-bit range.
  EXPECT_EQ(rows[2].Key, -2147483647 - 1);
  EXPECT_EQ(rows[2].Device, 2147483647);
  EXPECT_EQ(rows[2].Code, 400);
  EXPECT_EQ(rows[2].NameGbk, "");
}

TEST(ChannelTableTest, HeaderAloneIsAnEmptyTable) {
  // Starts with one row, so that an empty result proves the assignment took place.
  std::vector<ChannelRow> rows(1);
  ASSERT_EQ(FailureOf([&] { rows = ParseChannelTable(Header, "t.csv"); }), NoFailure);
  EXPECT_TRUE(rows.empty());
}

TEST(ChannelTableTest, FileThatCannotBeOpenedIsNamedWithTheReason) {
  std::vector<ChannelRow> rows;
  ExitStatus status = ExitStatus::Success;
  // The reason at the end is the system's own text for a missing file.
  EXPECT_EQ(FailureOf([&] { rows = LoadChannelTable("/nonexistent/table.csv"); }, &status),
            "/nonexistent/table.csv: cannot open: No such file or directory");
  EXPECT_EQ(status, ExitStatus::BadUse);
}

TEST(ChannelTableTest, LoadsAFileAndNamesItInMessages) {
  std::string path = ScratchPath("table.csv");
  {
    std::ofstream file(path, std::ios::binary);
    file << Header << "1,1,1,500,2006,0,,A\n1,2,1,500,20x6,0,,B\n";
  }
  std::vector<ChannelRow> rows;
  ExitStatus status = ExitStatus::Success;
  EXPECT_EQ(FailureOf([&] { rows = LoadChannelTable(path); }, &status),
            path + ":3: channel \"20x6\" is not an integer");
  EXPECT_EQ(status, ExitStatus::BadUse);
  std::remove(path.c_str());
}

// A line of 64 KiB is taken, CR LF line end and all; one byte more is not.
TEST(ChannelTableTest, TakesALineOfTheLongestLength) {
  const std::string row = "1,2,1,500,2006,0,,";
  const std::string name(LongestInputLine - row.size(), 'n');
  std::vector<ChannelRow> rows;
  ASSERT_EQ(FailureOf([&] { rows = ParseChannelTable(Header + row + name + "\r\n", "t.csv"); }),
            NoFailure);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].Name, name);
  EXPECT_EQ(FailureOf([&] { ParseChannelTable(Header + row + name + "n\n", "t.csv"); }),
            "t.csv:2: the line is too long: more than 65536 bytes");
}

// What a file holds that is no table ends in a refusal, read no further than the limits:
// a line of NUL bytes past 64 KiB is too long (/dev/zero, a device, is refused before it
// is read), a file past 16 MiB (of rows that would be right) is too large, and the name
// of either is shown escaped (a line feed in a file name on POSIX; Windows has none).
TEST(ChannelTableTest, RefusesFilesPastTheLimits) {
  ExitStatus status = ExitStatus::Success;
  const std::string zeros = ScratchPath("zeros.csv");
  std::ofstream(zeros, std::ios::binary) << std::string(LongestInputLine + 100, '\0');
  EXPECT_EQ(FailureOf([&] { LoadChannelTable(zeros); }, &status),
            zeros + ":1: the line is too long: more than 65536 bytes");
  EXPECT_EQ(status, ExitStatus::BadUse);
  std::remove(zeros.c_str());
#if defined(_WIN32)
  const std::string name = "channel_table_test large.csv";
  const std::string shownName = name;
#else
  EXPECT_EQ(FailureOf([] { LoadChannelTable("/dev/zero"); }, &status),
            "/dev/zero: is a character device, not a file to read");
  EXPECT_EQ(status, ExitStatus::BadUse);
  const std::string name = "channel_table_test\nlarge.csv";
  const std::string shownName = "channel_table_test\\nlarge.csv";
#endif
  const std::string path = ScratchPath(name);
  {
    std::ofstream file(path, std::ios::binary);
    file << Header;
    std::string rows;
    for (int key = 0; key < 4096; ++key) rows += "1," + std::to_string(key) + ",1,500,2006,0,,\n";
    for (std::size_t written = Header.size(); written <= LargestInputFile; written += rows.size()) {
      file << rows;
    }
  }
  EXPECT_EQ(FailureOf([&] { LoadChannelTable(path); }, &status),
            ScratchPath(shownName) + ": too large: more than 16777216 bytes (16 MiB)");
  EXPECT_EQ(status, ExitStatus::BadUse);
  std::remove(path.c_str());
}

TEST(ChannelTableTest, DemoTableCoversWidthsDevicesAWriteAndAFailingChannel) {
  std::vector<ChannelRow> rows = DemoChannelTable();
  // An empty table would pass the checks inside the loop without running them.
  ASSERT_FALSE(rows.empty());
  std::set<int> widths, devices;
  bool writeWithValue = false;
  for (const ChannelRow& row : rows) {
    EXPECT_EQ(row.Port, 1);
    devices.insert(row.Device);
    // The leading digit of a four-digit channel is its width: 2006 / 1000 is 2. The set is later
    // compared exactly, so a demo row with code 500 and another leading digit fails the test.
    if (row.Code == 500) widths.insert(row.Channel / 1000);
    if (row.Code == 300 && row.Write != 0 && !row.Value.empty()) writeWithValue = true;
    EXPECT_FALSE(row.NameGbk.empty());
  }
  EXPECT_EQ(widths, (std::set<int>{1, 2, 4}));
  EXPECT_GE(devices.size(), 3u);
  EXPECT_TRUE(writeWithValue);
}

}  // namespace

namespace {

const std::string UnitHeader = "port,key,device,code,channel,write,value,name,scale,offset,unit\n";

// The optional columns give each row its units; a row without them keeps 1, 0 and none.
TEST(ChannelTableUnitsTest, TheHeaderNamesTheOptionalColumnsInAnyOrder) {
  const std::vector<ChannelRow> rows = ParseChannelTable(
      "port,key,device,code,channel,write,value,name,unit,scale\n"
      "1,1,1,500,2006,0,,T1,\xC2\xB0"
      "C,0.1\n"
      "1,2,1,500,2007,0,,T2,,\n",
      "t.csv");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].Scale, 0.1);
  EXPECT_EQ(rows[0].Offset, 0);
  EXPECT_EQ(rows[0].Unit,
            "\xC2\xB0"
            "C");
  EXPECT_EQ(rows[1].Scale, 1);
  EXPECT_EQ(rows[1].Unit, "");
}

TEST(ChannelTableUnitsTest, BadUnitColumnsAreRefusedWithTheirLine) {
  struct Case {
    std::string Text;
    const char* Message;
  };
  const Case cases[] = {
      {UnitHeader + "1,1,1,500,2006,0,,T1,x,0,\n", "t.csv:2: scale \"x\" is not a decimal number"},
      {UnitHeader + "1,1,1,500,2006,0,,T1,0,0,\n",
       "t.csv:2: scale is 0: every raw value would show as the offset"},
      {UnitHeader + "1,1,1,500,2006,0,,T1,1,1e999,\n",
       "t.csv:2: offset \"1e999\" is not a decimal number"},
      {UnitHeader + "1,1,1,300,2020,1,hot,T1,2,0,\n",
       "t.csv:2: value \"hot\" is not a decimal number, which the channel's scale and offset "
       "need"},
      {"port,key,device,code,channel,write,value,name,scale,scale\n",
       "t.csv:1: the header must be port,key,device,code,channel,write,value,name, then any of "
       "scale, offset and unit, each once"},
      {UnitHeader + "1,1,1,500,2006,0,,T1\n",
       "t.csv:2: 8 fields, expected 11 (port,key,device,code,channel,write,value,name,scale,"
       "offset,unit)"},
  };
  for (const Case& c : cases) {
    ExitStatus status = ExitStatus::HostFault;
    EXPECT_EQ(FailureOf([&] { ParseChannelTable(c.Text, "t.csv"); }, &status), c.Message);
    EXPECT_EQ(status, ExitStatus::BadUse) << c.Message;
  }
}

// A write value is in engineering units: the module gets (value - offset) / scale, which
// the width check then judges as it judges any value.
TEST(ChannelTableUnitsTest, AWriteValueIsConvertedBackAndThenChecked) {
  struct Case {
    const char* Channel;
    const char* Value;
    const char* Scale;
    const char* Offset;
    const char* Raw;      // what the module is given
    const char* Problem;  // empty: accepted
  };
  const Case cases[] = {
      {"2020", "21.5", "0.1", "", "215", ""},  // not 214.99999999999997
      {"2020", "-40", "0.5", "-40", "0", ""},
      {"1020", "100", "0.5", "", "200", ""},
      {"4020", "1.25", "0.1", "", "12.5", ""},  // a float channel takes a fraction
      {"2020", "21.55", "0.1", "", "215.5", "not whole"},
      {"1020", "200", "0.5", "", "400", "too large for a byte"},
      {"2020", "5000", "0.1", "", "50000", "too large for a word"},
      {"2020", "7", "", "", "7", ""},  // no units: as written
  };
  for (const Case& c : cases) {
    const std::string text = UnitHeader + "1,1,1,300," + c.Channel + ",1," + c.Value + ",P," +
                             c.Scale + "," + c.Offset + ",\n";
    const std::vector<ChannelRow> rows = ParseChannelTable(text, "t.csv");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].RawValue, c.Raw) << c.Value;
    EXPECT_EQ(rows[0].ValueGbk, c.Raw) << c.Value;
    const std::string problem = RowProblem(rows[0], ValueCheck::Checked);
    if (std::string(c.Problem).empty()) {
      EXPECT_EQ(problem, "") << c.Value;
    } else {
      EXPECT_NE(problem.find(std::string("(raw \"") + c.Raw + "\" by its scale and offset)"),
                std::string::npos)
          << c.Problem << ": " << problem;
    }
  }
}

}  // namespace
