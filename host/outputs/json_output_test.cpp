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

using testing::ElementsAreArray;

// Nan and Infinity have no number in JSON, so the table below expects null for them, with either
// sign.
constexpr double Nan = std::numeric_limits<double>::quiet_NaN();
constexpr double Infinity = std::numeric_limits<double>::infinity();

// Doubles in their shortest form that reads back as the same double; no spelling for
// the non-finite ones but null.
const struct {
  // Compared by its text, not its value: -0.0 equals 0 but has to come out as "-0".
  double Value;
  // The shorter of the plain and the exponent spelling, the plain one on a tie: 0.000123456789 and
  // 1.23456789e-04 both take 14 characters, so the plain form stands. 1797500000.2500002 is the
  // double right after 1797500000.25 (they lie about 2.4e-7 apart there), so dropping the last
  // digit would merge two different times.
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
  // Each number goes in twice, as the event's time and as its value, so that a formatter treating
  // the two fields differently fails here.
  for (const auto& number : Numbers) {
    EXPECT_EQ(JsonDataLine(&request, DataAt(1, number.Value, {{1, 500, 1005, number.Value}})),
              std::string("{\"event\":\"data\",\"port\":1,\"key\":1,\"name\":\"c1\",\"time\":") +
                  number.Text + ",\"values\":[{\"device\":1,\"code\":500,\"channel\":1005," +
                  "\"value\":" + number.Text + "}]}");
  }
}

TEST(JsonDataLineTest, WritesNamesAndIntegersAsGiven) {
  const struct {
    // Only port, key and name can show in the line. The request's own device, code and channel do
    // not: the second case asks for code 300, and the line has the 2147483647 of the value.
    EventRequest Request;
    // Without values the array is still written, as [], so a reader finds the member in each of
    // these lines.
    DeliveredData Data;
    const char* Line;
  } cases[] = {
      {KnownRequest(7, 42, 1, 500, 2006, u8"温度 \"A\\B\""),
       DataAt(42, 1797500000.25, {{1, 500, 2006, 300}, {255, 300, 4030, -1.5}}),
       u8"{\"event\":\"data\",\"port\":7,\"key\":42,\"name\":\"温度 \\\"A\\\\B\\\"\","
       u8"\"time\":1797500000.25,\"values\":[{\"device\":1,\"code\":500,\"channel\":2006,"
       u8"\"value\":300},{\"device\":255,\"code\":300,\"channel\":4030,\"value\":-1.5}]}"},
      {KnownRequest(INT_MIN, INT_MAX, INT_MIN, 300, INT_MAX, "tab\tcr\rnl\n\x01\x1f\x7f"),
       DataAt(INT_MAX, 0.5, {{INT_MIN, INT_MAX, -1, 0}}),
       "{\"event\":\"data\",\"port\":-2147483648,\"key\":2147483647,"
       "\"name\":\"tab\\tcr\\rnl\\n\\u0001\\u001f\\u007f\",\"time\":0.5,\"values\":["
       "{\"device\":-2147483648,\"code\":2147483647,\"channel\":-1,\"value\":0}]}"},
      {KnownRequest(2, 3, 1, 500, 2006, ""), DataAt(3, 1, {}),
       "{\"event\":\"data\",\"port\":2,\"key\":3,\"name\":\"\",\"time\":1,\"values\":[]}"},
      {KnownRequest(2, 3, 1, 500, 2006, "\b\f"), DataAt(3, 1, {}),
       "{\"event\":\"data\",\"port\":2,\"key\":3,\"name\":\"\\b\\f\",\"time\":1,\"values\":[]}"},
      // A data object the host did not ask for: the port and the object's own key.
      {UnplacedRequest(4, 9), DataAt(9, 2, {{1, 500, 2006, 3}}),
       "{\"event\":\"data\",\"port\":4,\"key\":9,\"time\":2,\"values\":["
       "{\"device\":1,\"code\":500,\"channel\":2006,\"value\":3}]}"},
  };
  for (const auto& c : cases) {
    // The formatter alone first: its text has no line break.
    EXPECT_EQ(JsonDataLine(&c.Request, c.Data), c.Line);
    std::ostringstream out;
    JsonEventOutput json(out);
    json.Data(c.Request, c.Data);
    // The same event again on the same output: if line_ were not cleared in between, the second
    // write would repeat the first line in front of its own.
    json.Data(c.Request, c.Data);
    EXPECT_EQ(out.str(), std::string(c.Line) + "\n" + c.Line + "\n");
  }
  // Read back from an archive: neither port nor name.
  EXPECT_EQ(JsonDataLine(nullptr, DataAt(-3, 1e-7, {{1, 500, 2006, 1e21}})),
            "{\"event\":\"data\",\"key\":-3,\"time\":1e-07,\"values\":["
            "{\"device\":1,\"code\":500,\"channel\":2006,\"value\":1e+21}]}");
}

// The request's name is UTF-8 already and only the failure text is GBK, so just the text may be
// converted. The times passed in do not appear in these lines.
TEST(JsonEventsTest, OtherEventsKeepTheirLines) {
  std::ostringstream out;
  JsonEventOutput json(out);
  json.Failure(KnownRequest(7, 42, 1, 500, 2006, u8"温度"), 0,
               "\xC9\xE8\xB1\xB8\xBA\xC5\xB3\xAC\xBD\xE7\xA1\xA3");  // "设备号超界。" in GBK
  // A request that was not placed has no key or name to give, so the port alone identifies it.
  json.Unserved(UnplacedRequest(8), 0, "say \"gone\"");
  // A cycle with result 0 gets its line as well; the live view, by contrast, ignores it.
  json.CycleEnded(-1, INT_MAX, 0);
  json.Finish();
  // The matcher wants exactly three lines, which also shows that Finish adds none.
  EXPECT_THAT(LinesOf(out.str()),
              ElementsAreArray({
                  u8"{\"event\":\"error\",\"port\":7,\"key\":42,\"device\":1,\"code\":500,"
                  u8"\"channel\":2006,\"name\":\"温度\",\"text\":\"设备号超界。\"}",
                  "{\"event\":\"unserved\",\"port\":8,\"reason\":\"say \\\"gone\\\"\"}",
                  "{\"event\":\"cycle\",\"port\":-1,\"cycle\":2147483647,\"result\":0}",
              }));
}

}  // namespace
