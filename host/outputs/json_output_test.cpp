// The JSON lines of data events, pinned byte for byte: numbers of every kind, names that
// need escaping, objects with several values or none, with and without a request.
#include "host/outputs/json_output.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <climits>
#include <limits>
#include <sstream>

#include "host/outputs/json_format.h"
#include "host/testing/output_events.h"

namespace {

using testing::ElementsAre;
using testing::ElementsAreArray;

// A not-a-number value compares unequal even to itself, so an expectation on it has to compare the
// written text, never the double.
constexpr double Nan = std::numeric_limits<double>::quiet_NaN();
constexpr double Infinity = std::numeric_limits<double>::infinity();

// Doubles in their shortest form that reads back as the same double; no spelling for
// the non-finite ones but null.
const struct {
  // Goes into a line both as the time of the data object and as the value delivered, so each entry
  // checks the two places with one number.
  double Value;
  // The expected spelling. Of plain and exponent notation the shorter wins, and plain wins a tie:
  // 0.000123456789 takes 14 characters, as would 1.23456789e-04, so it stays plain, while 1e21
  // would need 22 digits and becomes 1e+21. Doubles near 123456789012345678 lie 16 apart, and the
  // nearest one is 123456789012345680. Negative zero keeps its sign.
  const char* Text;
} Numbers[] = {
    {0, "0"},
    {-0.0, "-0"},
    {300, "300"},
    {-1.5, "-1.5"},
    {0.1, "0.1"},
    {21.503332138061523, "21.503332138061523"},
    {1797500000.25, "1797500000.25"},
    {1797500000.2500002, "1797500000.2500002"},
    {123456789012345678.0, "123456789012345680"},
    {1e21, "1e+21"},
    {1e22, "1e+22"},
    {1e-7, "1e-07"},
    {0.000123456789, "0.000123456789"},
    {-2147483648.0, "-2147483648"},
    {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
    {std::numeric_limits<double>::denorm_min(), "5e-324"},
    {-1e-300, "-1e-300"},
    {Infinity, "null"},
    {-Infinity, "null"},
    {Nan, "null"},
};

TEST(JsonDataLineTest, WritesTimesAndValuesExactly) {
  const EventRequest request = KnownRequest(1, 1, 1, 500, 1005, "c1");
  for (const auto& number : Numbers) {
    // The text is expected three times, because a value given without a raw number of its own is
    // written with "raw" equal to "value". For the last three entries that means a null time as
    // well: the event is still written, with all its members.
    EXPECT_EQ(JsonDataLine(&request, DataAt(1, number.Value, {{1, 500, 1005, number.Value}})),
              std::string("{\"event\":\"data\",\"port\":1,\"key\":1,\"name\":\"c1\",\"time\":") +
                  number.Text + ",\"values\":[{\"device\":1,\"code\":500,\"channel\":1005," +
                  "\"value\":" + number.Text + ",\"raw\":" + number.Text + "}]}");
  }
}

TEST(JsonDataLineTest, WritesNamesAndIntegersAsGiven) {
  const struct {
    // Only port, key and name of the request show in a data line; device, code and channel come
    // from the delivered values. The second case tells them apart: its request has code 300 and
    // channel INT_MAX, but the line shows code 2147483647 and channel -1.
    EventRequest Request;
    DeliveredData Data;
    // Without the newline, which only the output adds. The u8 literals keep the expected bytes
    // UTF-8 whatever the compiler's execution character set; they can initialise a const char*
    // only up to C++17, since C++20 gives them the type char8_t.
    const char* Line;
  } cases[] = {
      {KnownRequest(7, 42, 1, 500, 2006, u8"温度 \"A\\B\""),
       DataAt(42, 1797500000.25, {{1, 500, 2006, 300}, {255, 300, 4030, -1.5}}),
       u8"{\"event\":\"data\",\"port\":7,\"key\":42,\"name\":\"温度 \\\"A\\\\B\\\"\","
       u8"\"time\":1797500000.25,\"values\":[{\"device\":1,\"code\":500,\"channel\":2006,"
       u8"\"value\":300,\"raw\":300},{\"device\":255,\"code\":300,\"channel\":4030,\"value\":-1.5,"
       u8"\"raw\":-1.5}]}"},
      {KnownRequest(INT_MIN, INT_MAX, INT_MIN, 300, INT_MAX, "tab\tcr\rnl\n\x01\x1f\x7f"),
       DataAt(INT_MAX, 0.5, {{INT_MIN, INT_MAX, -1, 0}}),
       "{\"event\":\"data\",\"port\":-2147483648,\"key\":2147483647,"
       "\"name\":\"tab\\tcr\\rnl\\n\\u0001\\u001f\\u007f\",\"time\":0.5,\"values\":["
       "{\"device\":-2147483648,\"code\":2147483647,\"channel\":-1,\"value\":0,\"raw\":0}]}"},
      {KnownRequest(2, 3, 1, 500, 2006, ""), DataAt(3, 1, {}),
       "{\"event\":\"data\",\"port\":2,\"key\":3,\"name\":\"\",\"time\":1,\"values\":[]}"},
      {KnownRequest(2, 3, 1, 500, 2006, "\b\f"), DataAt(3, 1, {}),
       "{\"event\":\"data\",\"port\":2,\"key\":3,\"name\":\"\\b\\f\",\"time\":1,\"values\":[]}"},
      // A data object the host did not ask for: the port and the object's own key.
      {UnplacedRequest(4, 9), DataAt(9, 2, {{1, 500, 2006, 3}}),
       "{\"event\":\"data\",\"port\":4,\"key\":9,\"time\":2,\"values\":["
       "{\"device\":1,\"code\":500,\"channel\":2006,\"value\":3,\"raw\":3}]}"},
  };
  for (const auto& c : cases) {
    // Compares the bare line first, so a failure here points at the formatting and one further
    // down at the output class.
    EXPECT_EQ(JsonDataLine(&c.Request, c.Data), c.Line);
    std::ostringstream out;
    // Made without a RunDescription, so its start line is empty and the stream holds data lines
    // alone.
    JsonEventOutput json(out);
    json.Data(c.Request, c.Data);
    // The second call checks the reuse of the output's line buffer. Data() appends to that buffer,
    // so if it were not cleared first, this call would write the first line again before its own
    // and the stream would hold three lines instead of two.
    json.Data(c.Request, c.Data);
    EXPECT_EQ(out.str(), std::string(c.Line) + "\n" + c.Line + "\n");
  }
  // Read back from an archive: neither port nor name.
  EXPECT_EQ(JsonDataLine(nullptr, DataAt(-3, 1e-7, {{1, 500, 2006, 1e21}})),
            "{\"event\":\"data\",\"key\":-3,\"time\":1e-07,\"values\":["
            "{\"device\":1,\"code\":500,\"channel\":2006,\"value\":1e+21,\"raw\":1e+21}]}");
}

// A polling run's lines open with its start line, once, before the first event of
// whatever kind; nothing at all is written while no event came.
TEST(JsonEventsTest, ARunsLinesOpenWithItsStartLine) {
  RunDescription run;
  run.StartTime = 1797500000.5;
  run.ModulePath = "/opt/asciidrv/libasciidrv.so";
  run.ModuleVersion = "1.0";
  run.Ports = {{1, "/dev/ttyUSB0@9600,8N1"}, {2, "tcp://10.0.0.7:4001"}};
  // Only the number of channels reaches the start line, as "channels":3, so default-made entries
  // are enough here.
  run.Channels.resize(3);
  // Zero is written as "cycles":0 like any other number; the member is not left out.
  run.Cycles = 0;
  run.TimeoutMilliseconds = 300;
  run.IntervalMilliseconds = 1000;
  run.Arguments = {"--channels", "t.csv", "--json"};
  std::ostringstream out;
  {
    // The constructor already turns the description into the text of the start line, so a change
    // to `run` after this point would not show in the output.
    JsonEventOutput json(out, run);
    EXPECT_EQ(out.str(), "");
    // Port 2 reports before port 1, which shows that lines keep the order of the calls and are not
    // sorted by port. This first call also brings out the start line; the second finds the once
    // flag already used and writes just its own.
    json.CycleEnded(2, 1, 1);
    json.CycleEnded(1, 1, 1);
  }
  EXPECT_THAT(LinesOf(out.str()),
              ElementsAre("{\"event\":\"start\",\"time\":1797500000.5,"
                          "\"module\":\"/opt/asciidrv/libasciidrv.so\",\"version\":\"1.0\","
                          "\"ports\":[{\"port\":1,\"target\":\"/dev/ttyUSB0@9600,8N1\"},"
                          "{\"port\":2,\"target\":\"tcp://10.0.0.7:4001\"}],\"channels\":3,"
                          "\"cycles\":0,\"timeout\":300,\"interval\":1000,"
                          "\"arguments\":[\"--channels\",\"t.csv\",\"--json\"]}",
                          "{\"event\":\"cycle\",\"port\":2,\"cycle\":1,\"result\":1}",
                          "{\"event\":\"cycle\",\"port\":1,\"cycle\":1,\"result\":1}"));
}

TEST(JsonEventsTest, OtherEventsKeepTheirLines) {
  std::ostringstream out;
  JsonEventOutput json(out);
  // The text goes in as GBK bytes and must come out as UTF-8 together with its English meaning.
  // The meaning is found here although no channel name follows the sentence.
  json.Failure(KnownRequest(7, 42, 1, 500, 2006, u8"温度"), 0.5,
               "\xC9\xE8\xB1\xB8\xBA\xC5\xB3\xAC\xBD\xE7\xA1\xA3");  // "设备号超界。" in GBK
  json.Unserved(UnplacedRequest(8), 2, "say \"gone\"");
  // Port and cycle are passed through as plain integers, with no range check: a negative port and
  // the largest int both appear as given.
  json.CycleEnded(-1, INT_MAX, 0);
  // Adds no line of its own: the expectation below has exactly one line for each of the three
  // events.
  json.Finish();
  EXPECT_THAT(
      LinesOf(out.str()),
      ElementsAreArray({
          u8"{\"event\":\"error\",\"port\":7,\"key\":42,\"device\":1,\"code\":500,"
          u8"\"channel\":2006,\"name\":\"温度\",\"time\":0.5,\"text\":\"设备号超界。\",\"meaning\":"
          u8"\"the device number is outside 0 to 255\"}",
          "{\"event\":\"unserved\",\"port\":8,\"time\":2,\"reason\":\"say \\\"gone\\\"\"}",
          "{\"event\":\"cycle\",\"port\":-1,\"cycle\":2147483647,\"result\":0}",
      }));
}

TEST(JsonEventsTest, HaveExactlyTheDocumentedShapes) {
  std::ostringstream out;
  JsonEventOutput json(out);
  const EventRequest t1 = KnownRequest(7, 42, 1, 500, 2006, "T1");
  json.Data(t1, DataAt(42, 1797500000.25, {{1, 500, 2006, 300}}));
  json.Failure(t1, 1797500000.5, DeviceFailureGbk);
  json.Unserved(t1, 1797500000.75, "the module raised CMemoryException");
  // The same failure on an unplaced request: key, device, code, channel and name drop out, while
  // time, text and meaning stay.
  json.Failure(UnplacedRequest(7), 1797500001, DeviceFailureGbk);
  json.Interrupted(t1, 1797500001.25);
  json.Interrupted(UnplacedRequest(7), 1797500001.5);
  json.CycleEnded(7, 1, 1);
  // A lost port is written with its reason only; the zero offline time given here must not appear
  // in the line.
  json.PortChanged({8, PortStatus::Lost, 1797500001.5, "line lost: /dev/ttyUSB0: gone", 0});
  // The reverse of the lost line: the offline time is written and the empty reason is not. The
  // numbers agree with the event before, 1797500013.75 - 1797500001.5 = 12.25 seconds.
  json.PortChanged({8, PortStatus::Back, 1797500013.75, "", 12.25});
  json.Summary(TwoPortSummary());
  json.Finish();
  // In the summary line the totals are the sums of the two ports, for example 5 + 4 = 9 cycles and
  // 40 + 4 = 44 values, and the counts by text, 4 + 1, add up to the 5 failures. Members that do
  // not apply to this run, "settle_window", "mqtt" and "database", are absent rather than null or
  // zero.
  EXPECT_THAT(
      LinesOf(out.str()),
      ElementsAre(
          "{\"event\":\"data\",\"port\":7,\"key\":42,\"name\":\"T1\",\"time\":1797500000.25,"
          "\"values\":[{\"device\":1,\"code\":500,\"channel\":2006,\"value\":300,\"raw\":300}]}",
          "{\"event\":\"error\",\"port\":7,\"key\":42,\"device\":1,\"code\":500,\"channel\":2006,"
          "\"name\":\"T1\",\"time\":1797500000.5,\"text\":\"" +
              DeviceFailureUtf8 + "\",\"meaning\":\"the device number is outside 0 to 255\"}",
          "{\"event\":\"unserved\",\"port\":7,\"key\":42,\"device\":1,\"code\":500,"
          "\"channel\":2006,\"name\":\"T1\",\"time\":1797500000.75,"
          "\"reason\":\"the module raised CMemoryException\"}",
          "{\"event\":\"error\",\"port\":7,\"time\":1797500001,\"text\":\"" + DeviceFailureUtf8 +
              "\",\"meaning\":\"the device number is outside 0 to 255\"}",
          "{\"event\":\"interrupted\",\"port\":7,\"key\":42,\"device\":1,\"code\":500,"
          "\"channel\":2006,\"name\":\"T1\",\"time\":1797500001.25}",
          "{\"event\":\"interrupted\",\"port\":7,\"time\":1797500001.5}",
          "{\"event\":\"cycle\",\"port\":7,\"cycle\":1,\"result\":1}",
          "{\"event\":\"port\",\"port\":8,\"status\":\"lost\",\"time\":1797500001.5,"
          "\"reason\":\"line lost: /dev/ttyUSB0: gone\"}",
          "{\"event\":\"port\",\"port\":8,\"status\":\"back\",\"time\":1797500013.75,"
          "\"offline_seconds\":12.25}",
          "{\"event\":\"summary\",\"elapsed\":2.5,\"cycles\":9,\"values\":44,\"failures\":5,"
          "\"unserved\":2,\"interrupted\":0,\"timeouts\":1,\"discarded_frames\":3,\"line_losses\":"
          "1,"
          "\"offline_seconds\":12.25,\"failures_by_text\":[{\"text\":"
          "\"" +
              DeviceFailureUtf8 +
              "\",\"count\":4},{\"text\":\"B\",\"count\":1}],\"ports\":["
              "{\"port\":7,\"cycles\":5,\"values\":40,\"failures\":5,\"unserved\":0,"
              "\"interrupted\":0,"
              "\"timeouts\":1,\"discarded_frames\":0,\"line_losses\":0,\"offline_seconds\":0},"
              "{\"port\":8,\"cycles\":4,\"values\":4,\"failures\":0,\"unserved\":2,\"interrupted\":"
              "0,"
              "\"timeouts\":0,\"discarded_frames\":3,\"line_losses\":1,"
              "\"offline_seconds\":12.25}],\"output_waits\":{\"times\":0,\"longest\":0}}"));
}

TEST(JsonEventsTest, DataWithSeveralValuesOrNoneAndWithoutPort) {
  DeliveredData two = DataAt(-5, 0.5, {{1, 300, 2020, -1.5}, {255, 500, 1005, 0}});
  const EventRequest request = KnownRequest(-1, -5, 1, 300, 2020, "a \"b\"");
  // The values keep the order of the data object and are separated by a comma, each with its own
  // device, code and channel; the second one differs from the request in all three.
  EXPECT_EQ(JsonDataLine(&request, two),
            "{\"event\":\"data\",\"port\":-1,\"key\":-5,\"name\":\"a \\\"b\\\"\",\"time\":0.5,"
            "\"values\":[{\"device\":1,\"code\":300,\"channel\":2020,\"value\":-1.5,\"raw\":-1.5},"
            "{\"device\":255,\"code\":500,\"channel\":1005,\"value\":0,\"raw\":0}]}");
  // Read back from an archive: no port, no name.
  EXPECT_EQ(JsonDataLine(nullptr, DataAt(3, 1, {})),
            "{\"event\":\"data\",\"key\":3,\"time\":1,\"values\":[]}");
  // A key the host did not ask for: the object's key and the port, no name.
  EventRequest unplaced = UnplacedRequest(4);
  // Matches the key of the data object below, so the expected 9 holds whichever of the two the
  // line takes it from.
  unplaced.Key = 9;
  EXPECT_EQ(JsonDataLine(&unplaced, DataAt(9, 1, {})),
            "{\"event\":\"data\",\"port\":4,\"key\":9,\"time\":1,\"values\":[]}");
}

TEST(JsonEventsTest, DoublesReadBackAsTheSameDouble) {
  // Samples must be finite: a non-finite one would be written as null, which strtod reads as 0,
  // and the comparison would fail.
  const double samples[] = {0.1,
                            21.503332138061523,
                            1797500000.2500002,
                            -120,
                            1e-300,
                            4.9406564584124654e-324,
                            std::numeric_limits<double>::max(),
                            -0.0,
                            123456789012345678.0};
  for (double sample : samples) {
    std::string line = JsonDataLine(nullptr, DataAt(1, sample, {{1, 500, 4010, sample}}));
    // 7 is the length of "time": with its quotes and colon. The number then runs to the next
    // comma, which works because another member follows and a number's text contains no comma.
    std::size_t at = line.find("\"time\":") + 7;
    std::string time = line.substr(at, line.find(',', at) - at);
    // The closing quote in the search text matters: it keeps the search from stopping at
    // "values":, which comes earlier in the line.
    at = line.find("\"value\":") + 8;
    std::string value = line.substr(at, line.find(',', at) - at);
    // Zero and negative zero compare equal, so this does not check the sign of -0.0; the table of
    // numbers above pins it as "-0".
    EXPECT_EQ(std::strtod(time.c_str(), nullptr), sample) << time;
    EXPECT_EQ(std::strtod(value.c_str(), nullptr), sample) << value;
    EXPECT_EQ(time, value);
  }
  // Shortest form: no padding digits.
  EXPECT_EQ(JsonDataLine(nullptr, DataAt(1, 0.1, {})),
            "{\"event\":\"data\",\"key\":1,\"time\":0.1,\"values\":[]}");
}

TEST(JsonEventsTest, NonFiniteNumbersAreNull) {
  EXPECT_EQ(
      JsonDataLine(nullptr, DataAt(1, std::numeric_limits<double>::quiet_NaN(),
                                   {{1, 500, 2006, std::numeric_limits<double>::infinity()}})),
      "{\"event\":\"data\",\"key\":1,\"time\":null,\"values\":["
      "{\"device\":1,\"code\":500,\"channel\":2006,\"value\":null,\"raw\":null}]}");
}

TEST(JsonEventsTest, ErrorTextIsEscaped) {
  // Called directly, the function takes text that is already UTF-8 and the meaning chosen by the
  // caller. An empty meaning is still written, as "meaning":"". The byte 7F is escaped too,
  // although JSON itself requires that only below 20 hex.
  EXPECT_EQ(
      JsonErrorLine(UnplacedRequest(2), 1.5, "a\"b\\c\nd\x01\x7F", ""),
      "{\"event\":\"error\",\"port\":2,\"time\":1.5,\"text\":\"a\\\"b\\\\c\\nd\\u0001\\u007f\","
      "\"meaning\":\"\"}");
}

TEST(JsonEventsTest, EveryRepeatedFailureIsKept) {
  std::ostringstream out;
  JsonEventOutput json(out);
  for (int cycle = 1; cycle <= 3; ++cycle) {
    // Port, time and text are the same in each round, so any merging of equal failures would show
    // in the count.
    json.Failure(UnplacedRequest(1), 0, "X");
    json.CycleEnded(1, cycle, 1);
  }
  // Three rounds of one failure and one cycle line give 6; had the repeated failures been merged
  // into one, 4 lines would remain.
  EXPECT_EQ(LinesOf(out.str()).size(), 6u);
}

}  // namespace

namespace {

// A channel in engineering units: value converted, raw the module's, the unit named.
TEST(JsonDataLineTest, AChannelInUnitsCarriesItsUnitAndRawValue) {
  EventRequest oven = KnownRequest(1, 2, 1, 500, 2006, "oven");
  // The formatter must not apply the scale: the delivered value is already converted, 215 * 0.1 =
  // 21.5, and a second conversion would write 2.15.
  oven.Scale = 0.1;
  // Written once per line, between name and time, and not inside each value's object.
  oven.Unit = u8"°C";
  // The fifth number of the value is the module's own, 215. The other tests leave it out and so
  // expect "raw" to repeat "value".
  EXPECT_EQ(JsonDataLine(&oven, DataAt(2, 5, {{1, 500, 2006, 21.5, 215}})),
            u8"{\"event\":\"data\",\"port\":1,\"key\":2,\"name\":\"oven\",\"unit\":\"°C\","
            u8"\"time\":5,\"values\":[{\"device\":1,\"code\":500,\"channel\":2006,\"value\":21.5,"
            u8"\"raw\":215}]}");
}

}  // namespace
