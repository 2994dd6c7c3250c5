/*
 * Compares the complete text that CsvEventOutput and CsvRow produce with literal expected rows, so
 * a wrong comma, quote, number form or line end fails a test. Each CsvEventOutput test writes into
 * an ostringstream through the constructor meant for a shared stream, so no file is created.
 * Events go in by Data, Failure or Unserved, Finish follows, and then the stream's text is read.
 * The output object keeps state from row to row (header written or not, time formatter, row
 * storage), which is why several tests send many events through one object.
 */
#include "host/outputs/csv_output.h"

#include <gtest/gtest.h>

#include <climits>
#include <limits>
#include <sstream>

#include "host/testing/output_events.h"

namespace {

TEST(CsvRowTest, QuotesExactlyTheFieldsRfc4180Asks) {
  // CsvRow only quotes; it puts no single quote before formulas. For say "hi" the field is opened
  // with a quote, then each run up to and including an inner quote is copied and one more quote
  // added, giving "say ""hi""". Blanks at the ends and non-ASCII bytes are no reason to quote.
  const struct {
    std::vector<std::string> Fields;
    const char* Row;
  } cases[] = {
      {{"a", "b"}, "a,b\r\n"},
      {{"", "", ""}, ",,\r\n"},
      {{"a, b"}, "\"a, b\"\r\n"},
      {{"say \"hi\""}, "\"say \"\"hi\"\"\"\r\n"},
      {{"two\nlines", "cr\r"}, "\"two\nlines\",\"cr\r\"\r\n"},
      {{u8"温度", " blank "}, u8"温度, blank \r\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(CsvRow(c.Fields), c.Row) << c.Row;
}

TEST(CsvEventOutputTest, AFailureThatIsNotPlacedLeavesTheRequestsFieldsEmpty) {
  std::ostringstream out;
  CsvEventOutput csv(out);
  // Known is not set, so AddFailureRow leaves five fields empty for the request and three for
  // value, raw and unit: nine commas stand between port 3 and X. The comma after X belongs to the
  // empty meaning.
  EventRequest unplaced;
  unplaced.Port = 3;
  csv.Failure(unplaced, 1793534400.25, "X");
  csv.Finish();
  EXPECT_EQ(out.str(),
            "time_utc,time,port,key,name,device,code,channel,value,raw,unit,failure,meaning\r\n"
            "2026-11-01T12:00:00.250Z,1793534400.25,3,,,,,,,,,X,\r\n");
}

// Spelled out here instead of taken from the code under test, so that a renamed or moved column
// fails the tests.
const char Header[] =
    "time_utc,time,port,key,name,device,code,channel,value,raw,unit,failure,meaning\r\n";

TEST(CsvEventOutputTest, ValueRowsCarryBothTimesAndExactNumbers) {
  std::ostringstream out;
  CsvEventOutput csv(out);
  const EventRequest c1 = KnownRequest(1, 1, 1, 500, 1005, "c1");
  // The UTC text rounds to the millisecond while the time column stays exact: .9994 gives .999,
  // .9996 carries into the next second, and the later two .9996 cases carry into the next minute
  // and the next year. The last time lies before its predecessors, so the shared formatter must
  // also go backwards.
  const double times[] = {1793534400.25,   1793534400.9994, 1793534400.9996, 1793534401,
                          1793534459.9996, 1798761599.9996, 1793534400.5};
  for (double time : times) csv.Data(c1, DataAt(1, time, {{1, 500, 1005, 0}}));
  // One event with six values gives six rows that repeat time, port, key and name. Device, code
  // and channel come from each value, not from the request, whose device is 0 here.
  csv.Data(KnownRequest(-1, INT_MIN, 0, 300, INT_MAX, u8"温度, \"A\""),
           DataAt(INT_MIN, 0.5,
                  {{INT_MIN, 300, INT_MAX, -1.5},
                   {255, 500, 2006, 21.503332138061523},
                   {1, 500, 2006, 1e21},
                   {1, 500, 2006, -0.0},
                   {1, 500, 2006, std::numeric_limits<double>::infinity()},
                   {1, 500, 2006, std::numeric_limits<double>::quiet_NaN()}}));
  csv.Data(KnownRequest(2, 3, 1, 500, 2006, "two\nlines"), DataAt(3, 1e-7, {{1, 500, 2006, 3}}));
  // An event without values returns before anything is written, so key 4 appears in no expected
  // row.
  csv.Data(KnownRequest(2, 4, 1, 500, 2006, "empty"), DataAt(4, 1, {}));
  // A data object the host did not ask for: its own key, no name.
  csv.Data(UnplacedRequest(2, 9),
           DataAt(9, std::numeric_limits<double>::quiet_NaN(), {{1, 500, 2006, 4}}));
  csv.Finish();
  // In the last row a NaN time has no UTC text, so the first field is empty while the time column
  // says nan.
  EXPECT_EQ(out.str(), std::string(Header) +
                           "2026-11-01T12:00:00.250Z,1793534400.25,1,1,c1,1,500,1005,0,0,,,\r\n"
                           "2026-11-01T12:00:00.999Z,1793534400.9994,1,1,c1,1,500,1005,0,0,,,\r\n"
                           "2026-11-01T12:00:01.000Z,1793534400.9996,1,1,c1,1,500,1005,0,0,,,\r\n"
                           "2026-11-01T12:00:01.000Z,1793534401,1,1,c1,1,500,1005,0,0,,,\r\n"
                           "2026-11-01T12:01:00.000Z,1793534459.9996,1,1,c1,1,500,1005,0,0,,,\r\n"
                           "2027-01-01T00:00:00.000Z,1798761599.9996,1,1,c1,1,500,1005,0,0,,,\r\n"
                           "2026-11-01T12:00:00.500Z,1793534400.5,1,1,c1,1,500,1005,0,0,,,\r\n" +
                           u8"1970-01-01T00:00:00.500Z,0.5,-1,-2147483648,\"温度, \"\"A\"\"\","
                           u8"-2147483648,300,2147483647,-1.5,-1.5,,,\r\n"
                           u8"1970-01-01T00:00:00.500Z,0.5,-1,-2147483648,\"温度, \"\"A\"\"\","
                           u8"255,500,2006,21.503332138061523,21.503332138061523,,,\r\n"
                           u8"1970-01-01T00:00:00.500Z,0.5,-1,-2147483648,\"温度, \"\"A\"\"\","
                           u8"1,500,2006,1e+21,1e+21,,,\r\n"
                           u8"1970-01-01T00:00:00.500Z,0.5,-1,-2147483648,\"温度, \"\"A\"\"\","
                           u8"1,500,2006,-0,-0,,,\r\n"
                           u8"1970-01-01T00:00:00.500Z,0.5,-1,-2147483648,\"温度, \"\"A\"\"\","
                           u8"1,500,2006,inf,inf,,,\r\n"
                           u8"1970-01-01T00:00:00.500Z,0.5,-1,-2147483648,\"温度, \"\"A\"\"\","
                           u8"1,500,2006,nan,nan,,,\r\n"
                           "1970-01-01T00:00:00.000Z,1e-07,2,3,\"two\nlines\",1,500,2006,3,3,,,\r\n"
                           ",nan,2,9,,1,500,2006,4,4,,,\r\n");
}

TEST(CsvEventOutputTest, FailureRowsCarryTheRequestsFields) {
  std::ostringstream out;
  CsvEventOutput csv(out);
  // "设备号超界。" in GBK
  csv.Failure(KnownRequest(7, 42, 1, 500, 2006, "T,1"), 1793534400.9996,
              "\xC9\xE8\xB1\xB8\xBA\xC5\xB3\xAC\xBD\xE7\xA1\xA3");
  // The reason's quotes make the whole cell quoted, the "not served: " prefix included. The
  // meaning stays empty, as for every reason.
  csv.Unserved(KnownRequest(7, 43, 2, 300, 4030, ""), 1793534401.5, "say \"gone\"");
  csv.Unserved(UnplacedRequest(8), 1793534402, "gone");
  csv.Finish();
  EXPECT_EQ(out.str(),
            std::string(Header) +
                u8"2026-11-01T12:00:01.000Z,1793534400.9996,7,42,\"T,1\",1,500,2006,,,,"
                u8"设备号超界。,the device number is outside 0 to 255\r\n"
                "2026-11-01T12:00:01.500Z,1793534401.5,7,43,,2,300,4030,,,,\"not served: say "
                "\"\"gone\"\"\",\r\n"
                "2026-11-01T12:00:02.000Z,1793534402,8,,,,,,,,,not served: gone,\r\n");
}

// Text a spreadsheet would run as a formula gets a single quote in front, in the name and
// the failure columns alike; what only holds such a character later, and the numbers (a
// negative value, device or key), stay as they are.
TEST(CsvEventOutputTest, TextCellsThatReadAsFormulasAreMadeText) {
  // The single quote goes in front first and CSV quoting follows, so =a,b becomes "'=a,b" with the
  // single quote inside. A leading tab needs no CSV quotes, a leading CR does.
  const struct {
    const char* Text;
    const char* Cell;
  } cases[] = {
      {"=HYPERLINK(\"http://x.example\",\"y\")",
       "\"'=HYPERLINK(\"\"http://x.example\"\",\"\"y\"\")\""},
      {"+cmd|' /C calc'!A0", "'+cmd|' /C calc'!A0"},
      {"-2+3", "'-2+3"},
      {"@SUM(1+1)", "'@SUM(1+1)"},
      {"\t=1", "'\t=1"},
      {"\r=1", "\"'\r=1\""},
      {"=a,b", "\"'=a,b\""},
      {"a=b+c", "a=b+c"},
      {"'=quoted", "'=quoted"},
      {"", ""},
  };
  for (const auto& c : cases) {
    std::ostringstream out;
    CsvEventOutput csv(out);
    // Key, device and value are negative on purpose: they are written as numbers, so their minus
    // sign gets no single quote.
    csv.Data(KnownRequest(1, -3, 1, 500, 1005, c.Text), DataAt(-3, 1, {{-1, 500, 1005, -1.5}}));
    csv.Failure(KnownRequest(1, 4, 1, 500, 1005, c.Text), 1, c.Text);
    csv.Unserved(UnplacedRequest(1), 1, c.Text);
    csv.Finish();
    const std::string cell = c.Cell;
    // The unserved row's cell begins with "not served: ", so it never reads as a formula, whatever
    // the reason. CsvRow therefore builds its expected end: the reason, an empty meaning and CR
    // LF.
    EXPECT_EQ(out.str(), std::string(Header) + "1970-01-01T00:00:01.000Z,1,1,-3," + cell +
                             ",-1,500,1005,-1.5,-1.5,,,\r\n" + "1970-01-01T00:00:01.000Z,1,1,4," +
                             cell + ",1,500,1005,,,," + cell + ",\r\n" +
                             "1970-01-01T00:00:01.000Z,1,1,,,,,,,,," +
                             CsvRow({std::string("not served: ") + c.Text, ""}))
        << c.Text;
  }
}

TEST(CsvEventOutputTest, ARunWithoutRowsStillHasItsHeader) {
  std::ostringstream out;
  CsvEventOutput csv(out);
  // Writes nothing, not even the header, which is left to Finish.
  csv.Data(KnownRequest(1, 1, 1, 500, 1005, "c1"), DataAt(1, 1, {}));
  csv.Finish();
  EXPECT_EQ(out.str(), Header);
}

}  // namespace

namespace {

TEST(CsvEventOutputTest, AChannelInUnitsHasItsRawValueAndUnitInTheirColumns) {
  std::ostringstream out;
  CsvEventOutput csv(out);
  EventRequest oven = KnownRequest(1, 2, 1, 500, 2006, "oven");
  // Data does not read the offset: value and raw both come from the delivered value below.
  oven.Offset = 0.5;
  oven.Unit = "=1";  // a unit is a text cell like any other
  csv.Data(oven, DataAt(2, 1, {{1, 500, 2006, 215.5, 215}}));
  csv.Finish();
  EXPECT_EQ(out.str(), std::string(Header) +
                           "1970-01-01T00:00:01.000Z,1,1,2,oven,1,500,2006,215.5,215,'=1,,\r\n");
}

}  // namespace
