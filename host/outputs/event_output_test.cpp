#include "host/outputs/event_output.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <functional>
#include <limits>
#include <memory>
#include <sstream>

#include "host/base/host_failure.h"
#include "host/base/time_text.h"
#include "host/outputs/json_format.h"
#include "host/outputs/json_output.h"
#include "host/outputs/readable_output.h"
#include "host/testing/full_device.h"

namespace {

using testing::ElementsAre;

// "设备号超界。通道名 = T1" as the module sends it (GBK), and as a person reads it (UTF-8).
const std::string DeviceFailureGbk =
    "\xC9\xE8\xB1\xB8\xBA\xC5\xB3\xAC\xBD\xE7\xA1\xA3\xCD\xA8\xB5\xC0\xC3\xFB = T1";
const std::string DeviceFailureUtf8 = u8"设备号超界。通道名 = T1";

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

DeliveredData Sample(int key, double time, std::vector<DeliveredValue> values) {
  DeliveredData data;
  data.ChannelKey = key;
  data.Time = time;
  data.Values = std::move(values);
  return data;
}

TEST(JsonEventsTest, HaveExactlyTheDocumentedShapes) {
  std::ostringstream out;
  JsonEventOutput json(out);
  json.Data(7, Sample(42, 1797500000.25, {{1, 500, 2006, 300}}));
  json.Failure(7, 0, DeviceFailureGbk);
  json.CycleEnded(7, 1, 1);
  json.Finish();
  EXPECT_THAT(
      Lines(out.str()),
      ElementsAre(
          "{\"event\":\"data\",\"port\":7,\"key\":42,\"time\":1797500000.25,"
          "\"values\":[{\"device\":1,\"code\":500,\"channel\":2006,\"value\":300}]}",
          std::string("{\"event\":\"error\",\"port\":7,\"text\":\"") + DeviceFailureUtf8 + "\"}",
          "{\"event\":\"cycle\",\"port\":7,\"cycle\":1,\"result\":1}"));
}

TEST(JsonEventsTest, DataWithSeveralValuesOrNoneAndWithoutPort) {
  DeliveredData two = Sample(-5, 0.5, {{1, 300, 2020, -1.5}, {255, 500, 1005, 0}});
  EXPECT_EQ(JsonDataLine(-1, two),
            "{\"event\":\"data\",\"port\":-1,\"key\":-5,\"time\":0.5,\"values\":["
            "{\"device\":1,\"code\":300,\"channel\":2020,\"value\":-1.5},"
            "{\"device\":255,\"code\":500,\"channel\":1005,\"value\":0}]}");
  EXPECT_EQ(JsonDataLine(std::nullopt, Sample(3, 1, {})),
            "{\"event\":\"data\",\"key\":3,\"time\":1,\"values\":[]}");
}

TEST(JsonEventsTest, DoublesReadBackAsTheSameDouble) {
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
    std::string line = JsonDataLine(1, Sample(1, sample, {{1, 500, 4010, sample}}));
    std::size_t at = line.find("\"time\":") + 7;
    std::string time = line.substr(at, line.find(',', at) - at);
    at = line.find("\"value\":") + 8;
    std::string value = line.substr(at, line.find('}', at) - at);
    EXPECT_EQ(std::strtod(time.c_str(), nullptr), sample) << time;
    EXPECT_EQ(std::strtod(value.c_str(), nullptr), sample) << value;
    EXPECT_EQ(time, value);
  }
  // Shortest form: no padding digits.
  EXPECT_EQ(JsonDataLine(1, Sample(1, 0.1, {})),
            "{\"event\":\"data\",\"port\":1,\"key\":1,\"time\":0.1,\"values\":[]}");
}

TEST(JsonEventsTest, NonFiniteNumbersAreNull) {
  EXPECT_EQ(JsonDataLine(1, Sample(1, std::numeric_limits<double>::quiet_NaN(),
                                   {{1, 500, 2006, std::numeric_limits<double>::infinity()}})),
            "{\"event\":\"data\",\"port\":1,\"key\":1,\"time\":null,\"values\":["
            "{\"device\":1,\"code\":500,\"channel\":2006,\"value\":null}]}");
}

TEST(JsonEventsTest, ErrorTextIsEscaped) {
  EXPECT_EQ(JsonErrorLine(2, "a\"b\\c\nd\x01\x7F"),
            "{\"event\":\"error\",\"port\":2,\"text\":\"a\\\"b\\\\c\\nd\\u0001\\u007f\"}");
}

TEST(JsonEventsTest, EveryRepeatedFailureIsKept) {
  std::ostringstream out;
  JsonEventOutput json(out);
  for (int cycle = 1; cycle <= 3; ++cycle) {
    json.Failure(1, 0, "X");
    json.CycleEnded(1, cycle, 1);
  }
  EXPECT_EQ(Lines(out.str()).size(), 6u);
}

TEST(ReadableEventsTest, ShowValuesWithTheirChannelAndFailuresInUtf8) {
  std::ostringstream out;
  ReadableEventOutput readable(out, {{{7, 42}, u8"温度"}});
  // 2026-11-01 12:00:00.250 UTC
  readable.Data(7, Sample(42, 1793534400.25, {{1, 500, 2006, 300}}));
  readable.Data(7, Sample(43, 1793534400.5, {{2, 300, 4030, 21.503332138061523}}));
  readable.Failure(7, 1793534401.0, DeviceFailureGbk);
  readable.CycleEnded(7, 1, 1);
  readable.Finish();
  EXPECT_THAT(Lines(out.str()),
              ElementsAre(std::string("2026-11-01 12:00:00.250  port 7  key 42  device 1  "
                                      "channel 2006  value 300  ") +
                              u8"温度",
                          "2026-11-01 12:00:00.500  port 7  key 43  device 2  channel 4030  "
                          "value 21.50333",
                          "2026-11-01 12:00:01.000  port 7  failure  " + DeviceFailureUtf8,
                          "port 7  cycle 1: 2 values, 1 failure"));
}

TEST(ReadableEventsTest, FoldsAFailureRepeatedCycleAfterCycle) {
  std::ostringstream out;
  ReadableEventOutput readable(out, {});
  // Cycles 1 to 4 repeat A; B comes in cycles 2 and 4 only (not consecutive).
  for (int cycle = 1; cycle <= 4; ++cycle) {
    readable.Failure(1, 1793534400 + cycle, "A");
    if (cycle % 2 == 0) readable.Failure(1, 1793534400 + cycle, "B");
    readable.CycleEnded(1, cycle, 1);
  }
  // Cycle 5 without A ends its run; cycle 6 brings it back as new.
  readable.CycleEnded(1, 5, 1);
  readable.Failure(1, 1793534406, "A");
  readable.CycleEnded(1, 6, 1);
  readable.Failure(1, 1793534407, "A");
  readable.CycleEnded(1, 7, 1);
  readable.Finish();
  EXPECT_THAT(
      Lines(out.str()),
      ElementsAre(
          "2026-11-01 12:00:01.000  port 1  failure  A", "port 1  cycle 1: 0 values, 1 failure",
          "2026-11-01 12:00:02.000  port 1  failure  B", "port 1  cycle 2: 0 values, 2 failures",
          "port 1  cycle 3: 0 values, 1 failure", "2026-11-01 12:00:04.000  port 1  failure  B",
          "port 1  cycle 4: 0 values, 2 failures",
          "port 1  failure repeated: 4 times in cycles 1-4  A",
          "port 1  cycle 5: 0 values, 0 failures", "2026-11-01 12:00:06.000  port 1  failure  A",
          "port 1  cycle 6: 0 values, 1 failure", "port 1  cycle 7: 0 values, 1 failure",
          "port 1  failure repeated: 2 times in cycles 6-7  A"));
}

TEST(ReadableEventsTest, PortsFoldApartAndABusyDriverIsShown) {
  std::ostringstream out;
  ReadableEventOutput readable(out, {});
  readable.Failure(1, 1793534400, "A");
  readable.Failure(2, 1793534400, "A");  // the same text on another port is news
  readable.CycleEnded(2, 1, 0);
  readable.Finish();
  EXPECT_THAT(Lines(out.str()),
              ElementsAre("2026-11-01 12:00:00.000  port 1  failure  A",
                          "2026-11-01 12:00:00.000  port 2  failure  A",
                          "port 2  cycle 1: the driver was busy, DoRead is tried again"));
}

TEST(EventOutputTest, EveryEventThatCannotBeWrittenRaisesAHostFailure) {
  const std::vector<std::pair<const char*, std::function<void(EventOutput&)>>> events = {
      {"data",
       [](EventOutput& output) {
         output.Data(7, Sample(42, 1.5, {{1, 500, 2006, 3}}));
       }},
      {"failure", [](EventOutput& output) { output.Failure(7, 1.5, DeviceFailureGbk); }},
      {"cycle", [](EventOutput& output) { output.CycleEnded(7, 1, 1); }},
  };
  for (bool json : {true, false}) {
    for (const auto& [kind, write] : events) {
      SCOPED_TRACE(std::string(json ? "json " : "readable ") + kind);
      FullDevice device;
      std::ostream out(&device);
      std::unique_ptr<EventOutput> output;
      if (json) {
        output = std::make_unique<JsonEventOutput>(out);
      } else {
        output = std::make_unique<ReadableEventOutput>(
            out, std::map<std::pair<int, int>, std::string>{});
      }
      try {
        write(*output);
        ADD_FAILURE() << "nothing raised";
      } catch (const HostFailure& failure) {
        EXPECT_STREQ(failure.what(), "cannot write the output: No space left on device");
      }
    }
  }
}

TEST(ReadableEventsTest, TimesAreUtcWithMilliseconds) {
  EXPECT_EQ(ReadableTime(0), "1970-01-01 00:00:00.000");
  EXPECT_EQ(ReadableTime(1793534400.9996), "2026-11-01 12:00:01.000");
  EXPECT_EQ(ReadableTime(std::numeric_limits<double>::quiet_NaN()), "(no time)");
}

}  // namespace
