// The readable output's lines, pinned byte for byte: the time text as a run of lines
// shows it (across seconds, minutes, a year and a change of the zone's offset, in local
// time and in UTC), the numbers, the names and the fields of every kind of line.
#include "host/outputs/terminal/readable_output.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <sstream>
#include <vector>

#include "host/testing/output_events.h"
#include "host/testing/zone_rule.h"

namespace {

using testing::ElementsAre;
using testing::ElementsAreArray;

// Hand-made requests, deliveries and failures go into a ReadableEventOutput that writes to a
// string stream, and the text that comes out is split into lines and compared with the exact
// wording. The output remembers the running cycle and the open failure runs of each port, so the
// order of Failure and CycleEnded calls decides which lines appear. Summary and Finish bring out
// repeats still held back. The zone tests also set the process's time zone before they build an
// output. Numbers, request fields and summary lines are checked through their free functions as
// well.
constexpr double Nan = std::numeric_limits<double>::quiet_NaN();
constexpr double Infinity = std::numeric_limits<double>::infinity();

// One moment in seconds since 1970-01-01 00:00 UTC, fraction included, and the text for it. A time
// that is not finite or lies beyond the calendar is paired with "(no time)".
struct TimedLine {
  double Time;
  const char* Text;  // the line's time as it must be shown
};

// One output in one zone, handed the times one after another in this order: each line
// must show its own moment, whatever the lines before it showed.
struct ZoneRun {
  // A POSIX TZ rule, whose sign runs opposite to the shown offset: "IST-5:30" is five and a half
  // hours ahead of UTC and is shown as +05:30.
  const char* Rule;
  // Utc must win over the rule: the second run with the Central European rule still expects +00:00
  // on its lines.
  ShownZone Zone;
  // The order is part of the test. Times step back as well as forward, so a date, second or offset
  // kept from the line before would show up as a wrong text.
  std::vector<TimedLine> Lines;
};

const ZoneRun ZoneRuns[] = {
    {"UTC0",
     ShownZone::Utc,
     {
         {1793534400.25, "2026-11-01 12:00:00.250+00:00"},
         {1793534400.9994, "2026-11-01 12:00:00.999+00:00"},
         {1793534400.9996, "2026-11-01 12:00:01.000+00:00"},  // rounding carries
         {1793534401, "2026-11-01 12:00:01.000+00:00"},
         {1793534400.5, "2026-11-01 12:00:00.500+00:00"},  // an earlier second again
         {1793534459.9996, "2026-11-01 12:01:00.000+00:00"},
         {1793534460.001, "2026-11-01 12:01:00.001+00:00"},
         {1798761599.9996, "2027-01-01 00:00:00.000+00:00"},
         {Nan, "(no time)"},
         {Infinity, "(no time)"},
         {1e300, "(no time)"},
#if !defined(_WIN32)  // the Windows C library has no calendar before 1970
         {-0.5, "1969-12-31 23:59:59.500+00:00"},
         {-86400.001, "1969-12-30 23:59:59.999+00:00"},
#endif
         {0, "1970-01-01 00:00:00.000+00:00"},
         {1793534400.25, "2026-11-01 12:00:00.250+00:00"},
     }},
    // Central Europe leaves summer time on 2026-10-25 at 01:00 UTC (03:00 becomes 02:00).
    // The Windows C library takes a zone's offsets from TZ but not the dates of its
    // changes (it changes on the US's dates): there only the Newfoundland run below shows
    // a change.
    {"CET-1CEST,M3.5.0,M10.5.0/3",
     ShownZone::Local,
     {
#if !defined(_WIN32)
         {1792889999.5, "2026-10-25 02:59:59.500+02:00"},
         {1792889999.9996, "2026-10-25 02:00:00.000+01:00"},  // carried across the change
         {1792890000.25, "2026-10-25 02:00:00.250+01:00"},
         {1792889999.75, "2026-10-25 02:59:59.750+02:00"},
#endif
         {1793534400.25, "2026-11-01 13:00:00.250+01:00"},
         {1782907200, "2026-07-01 14:00:00.000+02:00"},
     }},
    {"CET-1CEST,M3.5.0,M10.5.0/3",
     ShownZone::Utc,
     {
         {1792889999.5, "2026-10-25 00:59:59.500+00:00"},
         {1792890000.25, "2026-10-25 01:00:00.250+00:00"},
         {1782907200, "2026-07-01 12:00:00.000+00:00"},
     }},
    // Newfoundland, behind UTC by a half hour more than whole hours, leaves daylight time
    // on 2026-11-01 at 04:30 UTC (02:00 becomes 01:00).
    {"NST3:30NDT,M3.2.0,M11.1.0",
     ShownZone::Local,
     {
         {1793507399.999, "2026-11-01 01:59:59.999-02:30"},
         {1793507399.9996, "2026-11-01 01:00:00.000-03:30"},
         {1793507400.5, "2026-11-01 01:00:00.500-03:30"},
         {1793507460, "2026-11-01 01:01:00.000-03:30"},
         {1793507340.5, "2026-11-01 01:59:00.500-02:30"},
     }},
    {"IST-5:30",
     ShownZone::Local,
     {
         {1793534400.25, "2026-11-01 17:30:00.250+05:30"},
         {1793536199.9996, "2026-11-01 18:00:00.000+05:30"},
     }},
};

// What follows the time on each line of the zone test: the fields of its one request with value 0.
// The request's fourth argument, 500, does not appear in a line.
const std::string ValueTail = "  port 1  key 1  device 1  channel 1005  value 0  c1";

TEST_F(ZoneTest, EveryLineShowsItsOwnMomentInItsZone) {
  for (const ZoneRun& run : ZoneRuns) {
    SCOPED_TRACE(std::string(run.Rule) + (run.Zone == ShownZone::Utc ? " --utc" : " local"));
    UseZone(run.Rule);
    std::ostringstream out;
    // A new output for each rule, because an output keeps time texts from line to line and those
    // of the previous zone must not carry over.
    ReadableEventOutput readable(out, run.Zone);
    const EventRequest request = KnownRequest(1, 1, 1, 500, 1005, "c1");
    std::vector<std::string> expected;
    for (const TimedLine& line : run.Lines) {
      readable.Data(request, DataAt(1, line.Time, {{1, 500, 1005, 0}}));
      expected.push_back(line.Text + ValueTail);
      // The free function is asked for the same moment on its own, so the text an output builds on
      // from line to line must agree with one made from scratch.
      EXPECT_EQ(ReadableTime(line.Time, run.Zone), line.Text);
    }
    // The stream is read without Finish: value lines are written as their event arrives, not held
    // back. Comparing the whole list also catches an extra line.
    EXPECT_THAT(LinesOf(out.str()), ElementsAreArray(expected));
  }
}

TEST_F(ZoneTest, FailuresAndUnservedRequestsShowTheSameTimesAsValues) {
  UseZone("NST3:30NDT,M3.2.0,M11.1.0");
  std::ostringstream out;
  ReadableEventOutput readable(out, ShownZone::Local);
  const EventRequest t1 = KnownRequest(2, 7, 1, 500, 2006, "T1");
  readable.Data(t1, DataAt(7, 1793507399.999, {{1, 500, 2006, 1}}));
  readable.Failure(t1, 1793507399.9996, "X");
  // This time is earlier than the failure before it and lies before the clock change, so its line
  // must go back to -02:30 after one with -03:30.
  readable.Unserved(KnownRequest(2, 8, 1, 500, 2007, ""), 1793507399.5, "gone");
  readable.Failure(UnplacedRequest(2), 1793507400.002, "Y");
  // Both failures occurred once, so Finish has no repeats to report, and without a CycleEnded call
  // there is no line of counts either.
  readable.Finish();
  EXPECT_THAT(
      LinesOf(out.str()),
      ElementsAreArray({
          "2026-11-01 01:59:59.999-02:30  port 2  key 7  device 1  channel 2006  value 1  T1",
          "2026-11-01 01:00:00.000-03:30  port 2  key 7  device 1  channel 2006  T1  failure  X",
          "2026-11-01 01:59:59.500-02:30  port 2  key 8  device 1  channel 2007  not served  gone",
          "2026-11-01 01:00:00.002-03:30  port 2  failure  Y",
      }));
}

// Values to seven significant digits, as C's "%.7g" writes them.
const struct {
  // The rows sit where the form changes. 9999999.4 rounds to seven digits and stays plain,
  // 9999999.5 rounds up to an eighth digit and turns into 1e+07, and 0.0001 is plain where
  // 0.00001234567 needs an exponent. Negative zero and a negative not-a-number keep their sign.
  double Value;
  const char* Text;
} Values[] = {
    {0, "0"},
    {-0.0, "-0"},
    {300, "300"},
    {-1.5, "-1.5"},
    {0.1, "0.1"},
    {21.503332138061523, "21.50333"},
    {-120, "-120"},
    {9999999, "9999999"},
    {9999999.4, "9999999"},
    {9999999.5, "1e+07"},
    {1e7, "1e+07"},
    {12345678, "1.234568e+07"},
    {1234566.5, "1234566"},  // a tie goes to the even digit
    {1234567.5, "1234568"},
    {-2147483648.0, "-2.147484e+09"},
    {0.0001, "0.0001"},
    {0.00001234567, "1.234567e-05"},
    {0.000123456789, "0.0001234568"},
    {1e300, "1e+300"},
    {-1e-300, "-1e-300"},
    {std::numeric_limits<double>::max(), "1.797693e+308"},
    {std::numeric_limits<double>::denorm_min(), "4.940656e-324"},
    {Infinity, "inf"},
    {-Infinity, "-inf"},
    {Nan, "nan"},
    {-Nan, "-nan"},
};

TEST(ReadableNumberTest, ShowsSevenSignificantDigits) {
  // The same table feeds the value lines further down, so a new row here is also checked inside a
  // whole line.
  for (const auto& value : Values) EXPECT_EQ(ReadableNumber(value.Value), value.Text);
}

// ReadableNumber is C's "%.7g", for doubles of every magnitude and bit pattern; a
// not-a-number keeps its sign, as the GNU C library writes it (the Windows one drops it).
TEST(ReadableNumberTest, WritesWhatPrintfWrites) {
  // The fixed seed gives the same sequence of bit patterns on each run, so a mismatch can be met
  // again.
  std::mt19937_64 random(20261101);
  std::uniform_real_distribution<double> reading(-5000, 5000);
  for (int i = 0; i < 200000; ++i) {
    double value;
    // Half of the rounds take raw bit patterns. The other half are readings between -5000 and
    // 5000: those with i % 4 == 1 are rounded to three decimals, as 21.50333 becomes 21.503, and
    // those with i % 4 == 3 keep all their digits.
    if (i % 2 == 0) {
      // Random bits reach exponents a uniform range would hardly touch, and can also give
      // infinities, subnormals and not-a-numbers. Copying the bytes keeps the pattern without
      // breaking the aliasing rules.
      const std::uint64_t bits = random();
      std::memcpy(&value, &bits, sizeof value);
    } else {
      value = i % 4 == 1 ? std::round(reading(random) * 1000) / 1000 : reading(random);
    }
    // The longest text "%.7g" gives for a finite double is like -1.234567e-308, 14 characters, so
    // 32 leaves ample room.
    char expected[32];
    std::snprintf(expected, sizeof expected, "%.7g", value);
    // C libraries spell a not-a-number differently, so the expected text is set by hand from the
    // sign bit alone.
    if (std::isnan(value)) std::strcpy(expected, std::signbit(value) ? "-nan" : "nan");
    // An assertion that ends the test at the first mismatch; otherwise one wrong rule could report
    // many thousands of times.
    ASSERT_EQ(ReadableNumber(value), expected) << "bits of " << expected;
  }
}

TEST(ReadableEventsTest, ShowEveryValueWithItsFields) {
  std::ostringstream out;
  ReadableEventOutput readable(out, ShownZone::Utc);
  std::vector<DeliveredValue> values;
  // The members are device, a number the lines do not show, channel and value. The raw value that
  // may follow is left out, since this channel has no scale.
  for (const auto& value : Values) values.push_back({1, 500, 2006, value.Value});
  // A single delivery with many values must give one line for each value, in the order delivered,
  // all with the same time, key and name.
  readable.Data(KnownRequest(3, 9, 1, 500, 2006, "T9"), DataAt(9, 1793534400.25, values));
  readable.Finish();
  std::vector<std::string> expected;
  for (const auto& value : Values) {
    expected.push_back(
        std::string(
            "2026-11-01 12:00:00.250+00:00  port 3  key 9  device 1  channel 2006  value ") +
        value.Text + "  T9");
  }
  EXPECT_THAT(LinesOf(out.str()), ElementsAreArray(expected));
}

TEST(ReadableEventsTest, ShowNamesKeysAndNumbersAsGiven) {
  std::ostringstream out;
  ReadableEventOutput readable(out, ShownZone::Utc);
  const double time = 1793534400.25;
  // The second value comes from device 255, channel 4030, not the request's own address. Device
  // and channel are taken from the value, the name from the request.
  readable.Data(KnownRequest(1, 42, 1, 500, 2006, u8"温度 Kessel 1"),
                DataAt(42, time, {{1, 500, 2006, 300}, {255, 300, 4030, -1.5}}));
  // Negative numbers are printed as they are, and quotation marks in a name are neither escaped
  // nor doubled.
  readable.Data(KnownRequest(-1, -5, 0, 300, -2, "a \"b\""), DataAt(-5, time, {{0, 300, -2, 1}}));
  // The request says device INT_MAX and channel INT_MIN, the value the reverse, so the expected
  // line proves which of the two is shown, at the limits of int. The empty name adds nothing, not
  // even trailing spaces.
  readable.Data(KnownRequest(INT_MAX, INT_MIN, INT_MAX, 500, INT_MIN, ""),
                DataAt(INT_MIN, time, {{INT_MIN, 500, INT_MAX, 2}}));
  // A delivery without values still gets a line, so that it does not vanish. With no value to take
  // them from, device and channel are left out and only key and name remain.
  readable.Data(KnownRequest(4, 6, 1, 500, 2006, u8"压力"), DataAt(6, time, {}));
  readable.Data(KnownRequest(4, 7, 1, 500, 2006, ""), DataAt(7, time, {}));
  // A data object the host did not ask for: its own key, no name.
  readable.Data(UnplacedRequest(4, 11), DataAt(11, time, {{1, 500, 2006, 3}}));
  // Value lines show the key of a delivery that matches no request, whereas failure and unserved
  // lines of an unplaced report show the port alone.
  readable.Data(UnplacedRequest(4, 12), DataAt(12, time, {}));
  readable.Finish();
  const std::string at = "2026-11-01 12:00:00.250+00:00";
  EXPECT_THAT(
      LinesOf(out.str()),
      ElementsAreArray({
          at + u8"  port 1  key 42  device 1  channel 2006  value 300  温度 Kessel 1",
          at + u8"  port 1  key 42  device 255  channel 4030  value -1.5  温度 Kessel 1",
          at + "  port -1  key -5  device 0  channel -2  value 1  a \"b\"",
          at + "  port 2147483647  key -2147483648  device -2147483648  channel 2147483647  "
               "value 2",
          at + u8"  port 4  key 6  (no values)  压力",
          at + "  port 4  key 7  (no values)",
          at + "  port 4  key 11  device 1  channel 2006  value 3",
          at + "  port 4  key 12  (no values)",
      }));
}

TEST(ReadableEventsTest, FailureAndUnservedLinesNameTheirRequest) {
  std::ostringstream out;
  ReadableEventOutput readable(out, ShownZone::Utc);
  const double time = 1793534400.25;
  // "设备号超界。" in GBK
  readable.Failure(KnownRequest(1, 42, 1, 500, 2006, u8"温度"), time,
                   "\xC9\xE8\xB1\xB8\xBA\xC5\xB3\xAC\xBD\xE7\xA1\xA3");
  // A text with no known English meaning stands alone, without empty brackets, even though both
  // forms are asked for by default.
  readable.Failure(KnownRequest(-1, INT_MIN, 0, 300, INT_MAX, ""), time, "B");
  // The reason of an unserved request is shown as given, after "not served" where a failure line
  // has "failure".
  readable.Unserved(KnownRequest(1, 43, 2, 300, 4030, "T2"), time,
                    "the module raised CMemoryException");
  readable.Unserved(UnplacedRequest(1), time, "gone");
  readable.Finish();
  const std::string at = "2026-11-01 12:00:00.250+00:00";
  EXPECT_THAT(
      LinesOf(out.str()),
      ElementsAreArray({
          at + u8"  port 1  key 42  device 1  channel 2006  温度  failure  设备号超界。(the device "
               u8"number is outside 0 to 255)",
          at + "  port -1  key -2147483648  device 0  channel 2147483647  failure  B",
          at + "  port 1  key 43  device 2  channel 4030  T2  not served  the module raised "
               "CMemoryException",
          at + "  port 1  not served  gone",
      }));
}

// A name or a text from outside that would steer the terminal (an OSC title, a screen
// clear, a bidi override) reaches it escaped, on every kind of line and in the summary.
TEST(ReadableEventsTest, TextsThatWouldSteerTheTerminalAreEscaped) {
  std::ostringstream out;
  ReadableEventOutput readable(out, ShownZone::Utc);
  const double time = 1793534400.25;
  // Holds the escape sequences for setting a title and clearing the screen, with the bell
  // character that ends the first one.
  const std::string name = "x\x1B]0;t\x07\x1B[2J";
  // The backslashes are doubled for the compiler; the terminal gets a plain backslash, x and two
  // hex digits for each control byte, and the printable rest unchanged.
  const std::string shown = "x\\x1B]0;t\\x07\\x1B[2J";
  readable.Data(KnownRequest(1, 1, 1, 500, 2006, name), DataAt(1, time, {{1, 500, 2006, 3}}));
  readable.Data(KnownRequest(1, 2, 1, 500, 2006, name), DataAt(2, time, {}));
  readable.Failure(KnownRequest(1, 3, 1, 500, 2006, name), time, "bad \x1B[31m");
  readable.CycleEnded(1, 1, 1);
  readable.Failure(KnownRequest(1, 3, 1, 500, 2006, name), time, "bad \x1B[31m");
  readable.CycleEnded(1, 2, 1);
  // The third occurrence falls in cycle 3 although that cycle is never ended: after CycleEnded for
  // cycle 2 the port counts as running cycle 3. The run therefore reads "3 times in cycles 1-3".
  readable.Failure(KnownRequest(1, 3, 1, 500, 2006, name), time, "bad \x1B[31m");
  // The literal is split because b is a hex digit and would otherwise be read as part of the
  // escape before it.
  readable.Unserved(KnownRequest(1, 4, 1, 500, 2006,
                                 "a\xE2\x80\xAE"
                                 "b"),
                    time, "port /dev/\x1B[2J");
  RunSummary summary;
  // With a single port the summary has no line per port, which is why the failure text follows its
  // first line directly, at index 8.
  summary.Ports.push_back(PortSummary{});
  // U+009B is the one-character form of ESC [, so escaping the ESC byte alone would not be enough.
  // Summary texts arrive in UTF-8, while those handed to Failure are GBK.
  summary.FailuresByText.emplace_back("gone \xE2\x81\xA6x\xC2\x9B", 3);  // U+2066, U+009B
  readable.Summary(summary);
  const std::string at = "2026-11-01 12:00:00.250+00:00";
  const std::vector<std::string> lines = LinesOf(out.str());
  EXPECT_EQ(out.str().find('\x1B'), std::string::npos);
  // Stops the test before the lines below are read by index, which would run past the end of a
  // shorter list.
  ASSERT_GE(lines.size(), 9u);
  EXPECT_EQ(lines[0], at + "  port 1  key 1  device 1  channel 2006  value 3  " + shown);
  EXPECT_EQ(lines[1], at + "  port 1  key 2  (no values)  " + shown);
  EXPECT_EQ(lines[2],
            at + "  port 1  key 3  device 1  channel 2006  " + shown + "  failure  bad \\x1B[31m");
  EXPECT_EQ(lines[5], at + "  port 1  key 4  device 1  channel 2006  a\\u202Eb  not served  port "
                           "/dev/\\x1B[2J");
  EXPECT_EQ(lines[6], "port 1  key 3  failure repeated: 3 times in cycles 1-3  bad \\x1B[31m");
  EXPECT_EQ(lines[8], "  3 times  gone \\u2066x\\u009B");
}

TEST(ReadableRequestFieldsTest, NameTheRequestOrNothing) {
  // The fields end in two spaces so that the caller can go straight on with the next field.
  EXPECT_EQ(ReadableRequestFields(KnownRequest(1, 42, 1, 500, 2006, "T1")),
            "key 42  device 1  channel 2006  T1  ");
  EXPECT_EQ(ReadableRequestFields(KnownRequest(1, -3, 0, 300, 0, "")),
            "key -3  device 0  channel 0  ");
  // The key 5 is dropped along with the rest: these fields are given only for a request that was
  // placed.
  EXPECT_EQ(ReadableRequestFields(UnplacedRequest(1, 5)), "");
}

TEST(ReadableEventsTest, ShowValuesAndFailuresWithTheirRequestInUtf8) {
  std::ostringstream out;
  ReadableEventOutput readable(out, ShownZone::Utc);
  // 2026-11-01 12:00:00.250 UTC
  readable.Data(KnownRequest(7, 42, 1, 500, 2006, u8"温度"),
                DataAt(42, 1793534400.25, {{1, 500, 2006, 300}}));
  readable.Data(KnownRequest(7, 43, 2, 300, 4030, ""),
                DataAt(43, 1793534400.5, {{2, 300, 4030, 21.503332138061523}}));
  readable.Failure(KnownRequest(7, 44, 1, 500, 2006, "T1"), 1793534401.0, DeviceFailureGbk);
  readable.Failure(UnplacedRequest(7), 1793534401.0, DeviceFailureGbk);
  // An unserved request is not a failure: the cycle line below counts 2 values and 2 failures and
  // leaves this one out.
  readable.Unserved(KnownRequest(7, 45, 3, 500, 1005, "T3"), 1793534401.0, "the line was closed");
  readable.CycleEnded(7, 1, 1);
  // Each failure came once, so its run closes without a line of repeats.
  readable.Finish();
  EXPECT_THAT(
      LinesOf(out.str()),
      ElementsAre(std::string("2026-11-01 12:00:00.250+00:00  port 7  key 42  device 1  "
                              "channel 2006  value 300  ") +
                      u8"温度",
                  "2026-11-01 12:00:00.500+00:00  port 7  key 43  device 2  channel 4030  "
                  "value 21.50333",
                  "2026-11-01 12:00:01.000+00:00  port 7  key 44  device 1  channel 2006  T1  "
                  "failure  " +
                      DeviceFailureReadable,
                  "2026-11-01 12:00:01.000+00:00  port 7  failure  " + DeviceFailureReadable,
                  "2026-11-01 12:00:01.000+00:00  port 7  key 45  device 3  channel 1005  T3  "
                  "not served  the line was closed",
                  "port 7  cycle 1: 2 values, 2 failures"));
}

TEST(ReadableEventsTest, FoldsAFailureRepeatedCycleAfterCycle) {
  std::ostringstream out;
  ReadableEventOutput readable(out, ShownZone::Utc);
  const EventRequest a = KnownRequest(1, 1, 1, 500, 2006, "A");
  const EventRequest b = KnownRequest(1, 2, 1, 500, 2007, "B");
  // Cycles 1 to 4 repeat A; B comes in cycles 2 and 4 only (not consecutive).
  for (int cycle = 1; cycle <= 4; ++cycle) {
    // A is shown in cycle 1 and then only counted: the first occurrence plus three repeats give "4
    // times in cycles 1-4" once cycle 5 ends without it. That line comes before the counts of
    // cycle 5.
    readable.Failure(a, 1793534400 + cycle, "A");
    // Cycle 3 without B ends a run that has no repeats, so nothing is reported for it and B is
    // shown in full again in cycle 4.
    if (cycle % 2 == 0) readable.Failure(b, 1793534400 + cycle, "B");
    readable.CycleEnded(1, cycle, 1);
  }
  // Cycle 5 without A ends its run; cycle 6 brings it back as new.
  readable.CycleEnded(1, 5, 1);
  readable.Failure(a, 1793534406, "A");
  readable.CycleEnded(1, 6, 1);
  readable.Failure(a, 1793534407, "A");
  readable.CycleEnded(1, 7, 1);
  // The run of cycles 6 and 7 is still open here. Finish closes it, otherwise its repeat would be
  // lost from the output.
  readable.Finish();
  const std::string aLine = "  port 1  key 1  device 1  channel 2006  A  failure  A";
  const std::string bLine = "  port 1  key 2  device 1  channel 2007  B  failure  B";
  EXPECT_THAT(
      LinesOf(out.str()),
      ElementsAre("2026-11-01 12:00:01.000+00:00" + aLine, "port 1  cycle 1: 0 values, 1 failure",
                  "2026-11-01 12:00:02.000+00:00" + bLine, "port 1  cycle 2: 0 values, 2 failures",
                  "port 1  cycle 3: 0 values, 1 failure", "2026-11-01 12:00:04.000+00:00" + bLine,
                  "port 1  cycle 4: 0 values, 2 failures",
                  "port 1  key 1  failure repeated: 4 times in cycles 1-4  A",
                  "port 1  cycle 5: 0 values, 0 failures", "2026-11-01 12:00:06.000+00:00" + aLine,
                  "port 1  cycle 6: 0 values, 1 failure", "port 1  cycle 7: 0 values, 1 failure",
                  "port 1  key 1  failure repeated: 2 times in cycles 6-7  A"));
}

TEST(ReadableEventsTest, RequestsAndPortsFoldApartAndABusyDriverIsShown) {
  std::ostringstream out;
  ReadableEventOutput readable(out, ShownZone::Utc);
  readable.Failure(KnownRequest(1, 1, 1, 500, 2006, "X"), 1793534400, "A");
  readable.Failure(KnownRequest(1, 2, 1, 500, 2006, "X"), 1793534400, "A");  // another request
  readable.Failure(KnownRequest(2, 1, 1, 500, 2006, "X"), 1793534400, "A");  // another port
  // Result 0 stands for a busy driver: the line says so in place of the counts, even though a
  // failure was reported on this port.
  readable.CycleEnded(2, 1, 0);
  // No line of repeats may appear. Had runs been kept by text alone, the second and third failure
  // would have been folded into the first.
  readable.Finish();
  EXPECT_THAT(LinesOf(out.str()),
              ElementsAre("2026-11-01 12:00:00.000+00:00  port 1  key 1  device 1  channel 2006  "
                          "X  failure  A",
                          "2026-11-01 12:00:00.000+00:00  port 1  key 2  device 1  channel 2006  "
                          "X  failure  A",
                          "2026-11-01 12:00:00.000+00:00  port 2  key 1  device 1  channel 2006  "
                          "X  failure  A",
                          "port 2  cycle 1: the driver was busy, DoRead is tried again"));
}

TEST(ReadableEventsTest, ALineLostAndBackIsOneLineEach) {
  std::ostringstream out;
  ReadableEventOutput readable(out, ShownZone::Utc);
  // The members are port, status, time, text and seconds offline. Port lines carry no time of
  // their own, so 1793534400 shows nowhere.
  readable.PortChanged(
      {3, PortStatus::Lost, 1793534400, "line lost: /dev/ttyUSB0: Input/output error", 0});
  // The length of the loss comes from the last member, 12.44 shown to one decimal as 12.4, and not
  // from the 12 seconds between the two event times.
  readable.PortChanged({3, PortStatus::Back, 1793534412, "", 12.44});
  readable.Finish();
  EXPECT_THAT(LinesOf(out.str()), ElementsAre("port 3: line lost: /dev/ttyUSB0: Input/output error",
                                              "port 3: line back after 12.4 s"));
}

TEST(ReadableEventsTest, TheSummaryClosesTheOutputAfterTheHeldBackRepeats) {
  std::ostringstream out;
  ReadableEventOutput readable(out, ShownZone::Utc);
  const EventRequest a = KnownRequest(7, 1, 1, 500, 2006, "A");
  readable.Failure(a, 1793534400, "A");
  readable.CycleEnded(7, 1, 1);
  readable.Failure(a, 1793534401, "A");
  readable.CycleEnded(7, 2, 1);
  readable.Summary(TwoPortSummary());
  // Summary has already written the held-back repeats, so Finish must not write them again.
  readable.Finish();
  // The first failure line is left open, as other tests pin it. The ports ran 5 and 4 cycles,
  // hence "9 cycles in all", and their 40 and 4 values make 44. The line loss is named only for
  // the port that had one, and a count of one takes the singular.
  EXPECT_THAT(LinesOf(out.str()),
              ElementsAre(testing::_, "port 7  cycle 1: 0 values, 1 failure",
                          "port 7  cycle 2: 0 values, 1 failure",
                          "port 7  key 1  failure repeated: 2 times in cycles 1-2  A",
                          "summary: 9 cycles in all on 2 ports, 44 values, 5 failures, 2 unserved, "
                          "1 time-out, "
                          "3 discarded frames, 1 line loss (12.2 s offline) in 2.500 s",
                          "  port 7: 5 cycles, 40 values, 5 failures, 0 unserved, 1 time-out, "
                          "0 discarded frames",
                          "  port 8: 4 cycles, 4 values, 0 failures, 2 unserved, 0 time-outs, "
                          "3 discarded frames, 1 line loss (12.2 s offline)",
                          "  4 times  " + DeviceFailureReadable, "  1 time  B"));
}

}  // namespace

namespace {

// A channel with units shows its value in them, the module's raw value beside it.
TEST(ReadableEventsTest, AChannelInEngineeringUnitsShowsItsUnitAndRawValue) {
  std::ostringstream out;
  ReadableEventOutput readable(out, ShownZone::Utc);
  EventRequest oven = KnownRequest(7, 42, 1, 500, 2006, "oven");
  // A scale on the request is what brings the raw value into the line.
  oven.Scale = 0.1;
  oven.Unit = u8"°C";
  // The value arrives already scaled, 215 times 0.1 being 21.5, with the raw 215 as the fifth
  // member.
  readable.Data(oven, DataAt(42, 1793534400.25, {{1, 500, 2006, 21.5, 215}}));
  EventRequest counts = KnownRequest(7, 43, 1, 500, 2007, "counts");
  counts.Unit = "rpm";  // a unit without a scale: no raw value to show apart
  readable.Data(counts, DataAt(43, 1793534400.25, {{1, 500, 2007, 300}}));
  EXPECT_THAT(LinesOf(out.str()),
              ElementsAre(std::string("2026-11-01 12:00:00.250+00:00  port 7  key 42  device 1  "
                                      "channel 2006  value 21.5 ") +
                              u8"°C  raw 215  oven",
                          "2026-11-01 12:00:00.250+00:00  port 7  key 43  device 1  "
                          "channel 2007  value 300 rpm  counts"));
}

// --texts: the failure line, its repeats and the summary show what was asked for.
TEST(ReadableEventsTest, FailureTextsAreShownAsTextsAsks) {
  struct Case {
    ShownTexts Texts;
    // The one text expected in all three places: the failure line, the line of repeats and the
    // summary.
    std::string Shown;
  };
  const Case cases[] = {
      {ShownTexts::Both, DeviceFailureReadable},
      {ShownTexts::English, "the device number is outside 0 to 255 (channel T1)"},
      {ShownTexts::Original, DeviceFailureUtf8},
  };
  for (const Case& c : cases) {
    std::ostringstream out;
    ReadableEventOutput readable(out, ShownZone::Utc, c.Texts);
    const EventRequest t1 = KnownRequest(7, 44, 1, 500, 2006, "T1");
    // The event carries the text in GBK and the summary below has it in UTF-8; both have to end up
    // as the same shown text.
    readable.Failure(t1, 1793534401.0, DeviceFailureGbk);
    readable.CycleEnded(7, 1, 1);
    readable.Failure(t1, 1793534402.0, DeviceFailureGbk);
    readable.CycleEnded(7, 2, 1);
    RunSummary summary;
    summary.FailuresByText = {{DeviceFailureUtf8, 2}};
    readable.Summary(summary);
    const std::vector<std::string> lines = LinesOf(out.str());
    // The lines are the failure, two cycle lines, the repeats, the totals and the failure text.
    // The check guards the reading of index 3.
    ASSERT_GE(lines.size(), 6u);
    EXPECT_EQ(lines[0],
              "2026-11-01 12:00:01.000+00:00  port 7  key 44  device 1  channel 2006  "
              "T1  failure  " +
                  c.Shown);
    EXPECT_EQ(lines[3], "port 7  key 44  failure repeated: 2 times in cycles 1-2  " + c.Shown);
    EXPECT_EQ(lines.back(), "  2 times  " + c.Shown);
  }
}

// The cycles of a run over several ports are each port's own: the total says so, and a
// stop that cut exchanges short is counted apart, only when it did.
TEST(ReadableEventsTest, TheSummarySaysHowTheCyclesFellOnThePorts) {
  struct Case {
    std::vector<long long> Cycles;  // of each port
    // Set on the first port only, so each case needs at least one port.
    long long Interrupted;          // on the first port
    const char* FirstLine;          // up to " in "
  };
  // One port needs no mention of ports, equal counts are given "on each" port, and unequal ones
  // are added up: 3 and 2 become "5 cycles in all". A zero number of interrupted exchanges is left
  // out altogether.
  const Case cases[] = {
      {{3},
       0,
       "summary: 3 cycles, 0 values, 0 failures, 0 unserved, 0 time-outs, "
       "0 discarded frames"},
      {{2, 2},
       0,
       "summary: 2 cycles on each of 2 ports, 0 values, 0 failures, 0 unserved, "
       "0 time-outs, 0 discarded frames"},
      {{1, 1, 1},
       0,
       "summary: 1 cycle on each of 3 ports, 0 values, 0 failures, 0 unserved, "
       "0 time-outs, 0 discarded frames"},
      {{3, 2},
       1,
       "summary: 5 cycles in all on 2 ports, 0 values, 0 failures, 0 unserved, "
       "0 time-outs, 0 discarded frames, 1 interrupted"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.FirstLine);
    RunSummary summary;
    for (std::size_t at = 0; at < c.Cycles.size(); ++at) {
      PortSummary port;
      port.Port = static_cast<int>(at) + 1;
      port.Cycles = c.Cycles[at];
      summary.Ports.push_back(port);
    }
    summary.Ports[0].Interrupted = c.Interrupted;
    // The lines are asked for directly, without an output, since they depend on the summary alone.
    const std::vector<std::string> lines = ReadableSummaryLines(summary);
    ASSERT_FALSE(lines.empty());
    // The run's duration is never set here, so it shows as 0.000 s and can be left out of the
    // table of cases.
    EXPECT_EQ(lines[0], std::string(c.FirstLine) + " in 0.000 s");
    // A single port gets no line of its own, and with no failure texts either there would be no
    // second line to read.
    if (c.Cycles.size() > 1) {
      // Only the start of the port's line is compared, enough to check its number, its own cycles
      // and the singular for one cycle.
      EXPECT_THAT(lines[1], testing::StartsWith("  port 1: " + std::to_string(c.Cycles[0]) +
                                                (c.Cycles[0] == 1 ? " cycle, " : " cycles, ")));
    }
  }
}

}  // namespace
