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
#include "host/outputs/terminal/readable_output.h"
#include "host/outputs/summary_tally.h"
#include "host/testing/full_device.h"
#include "host/testing/output_events.h"

namespace {

using testing::ElementsAre;

// "设备号超界。通道名 = T1" as the module sends it (GBK), and as a person reads it (UTF-8).
const std::string DeviceFailureGbk =
    "\xC9\xE8\xB1\xB8\xBA\xC5\xB3\xAC\xBD\xE7\xA1\xA3\xCD\xA8\xB5\xC0\xC3\xFB = T1";
const std::string DeviceFailureUtf8 = u8"设备号超界。通道名 = T1";

RunSummary TwoPortSummary() {
  RunSummary summary;
  summary.ElapsedSeconds = 2.5;
  PortSummary one;
  one.Port = 7;
  one.Cycles = 5;
  one.Values = 40;
  one.Failures = 5;
  one.TimeOuts = 1;
  PortSummary two;
  two.Port = 8;
  two.Cycles = 4;
  two.Values = 4;
  two.Unserved = 2;
  two.DiscardedFrames = 3;
  summary.Ports = {one, two};
  summary.FailuresByText = {{DeviceFailureUtf8, 4}, {"B", 1}};
  return summary;
}

TEST(JsonEventsTest, HaveExactlyTheDocumentedShapes) {
  std::ostringstream out;
  JsonEventOutput json(out);
  const EventRequest t1 = KnownRequest(7, 42, 1, 500, 2006, "T1");
  json.Data(t1, DataAt(42, 1797500000.25, {{1, 500, 2006, 300}}));
  json.Failure(t1, 0, DeviceFailureGbk);
  json.Unserved(t1, 0, "the module raised CMemoryException");
  json.Failure(UnplacedRequest(7), 0, DeviceFailureGbk);
  json.CycleEnded(7, 1, 1);
  json.Summary(TwoPortSummary());
  json.Finish();
  EXPECT_THAT(
      LinesOf(out.str()),
      ElementsAre(
          "{\"event\":\"data\",\"port\":7,\"key\":42,\"name\":\"T1\",\"time\":1797500000.25,"
          "\"values\":[{\"device\":1,\"code\":500,\"channel\":2006,\"value\":300}]}",
          "{\"event\":\"error\",\"port\":7,\"key\":42,\"device\":1,\"code\":500,\"channel\":2006,"
          "\"name\":\"T1\",\"text\":\"" +
              DeviceFailureUtf8 + "\"}",
          "{\"event\":\"unserved\",\"port\":7,\"key\":42,\"device\":1,\"code\":500,"
          "\"channel\":2006,\"name\":\"T1\",\"reason\":\"the module raised CMemoryException\"}",
          "{\"event\":\"error\",\"port\":7,\"text\":\"" + DeviceFailureUtf8 + "\"}",
          "{\"event\":\"cycle\",\"port\":7,\"cycle\":1,\"result\":1}",
          "{\"event\":\"summary\",\"elapsed\":2.5,\"cycles\":9,\"values\":44,\"failures\":5,"
          "\"unserved\":2,\"timeouts\":1,\"discarded_frames\":3,\"failures_by_text\":[{\"text\":"
          "\"" +
              DeviceFailureUtf8 +
              "\",\"count\":4},{\"text\":\"B\",\"count\":1}],\"ports\":["
              "{\"port\":7,\"cycles\":5,\"values\":40,\"failures\":5,\"unserved\":0,"
              "\"timeouts\":1,\"discarded_frames\":0},"
              "{\"port\":8,\"cycles\":4,\"values\":4,\"failures\":0,\"unserved\":2,"
              "\"timeouts\":0,\"discarded_frames\":3}]}"));
}

TEST(JsonEventsTest, DataWithSeveralValuesOrNoneAndWithoutPort) {
  DeliveredData two = DataAt(-5, 0.5, {{1, 300, 2020, -1.5}, {255, 500, 1005, 0}});
  const EventRequest request = KnownRequest(-1, -5, 1, 300, 2020, "a \"b\"");
  EXPECT_EQ(JsonDataLine(&request, two),
            "{\"event\":\"data\",\"port\":-1,\"key\":-5,\"name\":\"a \\\"b\\\"\",\"time\":0.5,"
            "\"values\":[{\"device\":1,\"code\":300,\"channel\":2020,\"value\":-1.5},"
            "{\"device\":255,\"code\":500,\"channel\":1005,\"value\":0}]}");
  // Read back from an archive: no port, no name.
  EXPECT_EQ(JsonDataLine(nullptr, DataAt(3, 1, {})),
            "{\"event\":\"data\",\"key\":3,\"time\":1,\"values\":[]}");
  // A key the host did not ask for: the object's key and the port, no name.
  EventRequest unplaced = UnplacedRequest(4);
  unplaced.Key = 9;
  EXPECT_EQ(JsonDataLine(&unplaced, DataAt(9, 1, {})),
            "{\"event\":\"data\",\"port\":4,\"key\":9,\"time\":1,\"values\":[]}");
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
    std::string line = JsonDataLine(nullptr, DataAt(1, sample, {{1, 500, 4010, sample}}));
    std::size_t at = line.find("\"time\":") + 7;
    std::string time = line.substr(at, line.find(',', at) - at);
    at = line.find("\"value\":") + 8;
    std::string value = line.substr(at, line.find('}', at) - at);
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
      "{\"device\":1,\"code\":500,\"channel\":2006,\"value\":null}]}");
}

TEST(JsonEventsTest, ErrorTextIsEscaped) {
  EXPECT_EQ(JsonErrorLine(UnplacedRequest(2), "a\"b\\c\nd\x01\x7F"),
            "{\"event\":\"error\",\"port\":2,\"text\":\"a\\\"b\\\\c\\nd\\u0001\\u007f\"}");
}

TEST(JsonEventsTest, EveryRepeatedFailureIsKept) {
  std::ostringstream out;
  JsonEventOutput json(out);
  for (int cycle = 1; cycle <= 3; ++cycle) {
    json.Failure(UnplacedRequest(1), 0, "X");
    json.CycleEnded(1, cycle, 1);
  }
  EXPECT_EQ(LinesOf(out.str()).size(), 6u);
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
  readable.Unserved(KnownRequest(7, 45, 3, 500, 1005, "T3"), 1793534401.0, "the line was closed");
  readable.CycleEnded(7, 1, 1);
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
                      DeviceFailureUtf8,
                  "2026-11-01 12:00:01.000+00:00  port 7  failure  " + DeviceFailureUtf8,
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
    readable.Failure(a, 1793534400 + cycle, "A");
    if (cycle % 2 == 0) readable.Failure(b, 1793534400 + cycle, "B");
    readable.CycleEnded(1, cycle, 1);
  }
  // Cycle 5 without A ends its run; cycle 6 brings it back as new.
  readable.CycleEnded(1, 5, 1);
  readable.Failure(a, 1793534406, "A");
  readable.CycleEnded(1, 6, 1);
  readable.Failure(a, 1793534407, "A");
  readable.CycleEnded(1, 7, 1);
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
  readable.CycleEnded(2, 1, 0);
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

TEST(ReadableEventsTest, TheSummaryClosesTheOutputAfterTheHeldBackRepeats) {
  std::ostringstream out;
  ReadableEventOutput readable(out, ShownZone::Utc);
  const EventRequest a = KnownRequest(7, 1, 1, 500, 2006, "A");
  readable.Failure(a, 1793534400, "A");
  readable.CycleEnded(7, 1, 1);
  readable.Failure(a, 1793534401, "A");
  readable.CycleEnded(7, 2, 1);
  readable.Summary(TwoPortSummary());
  readable.Finish();
  EXPECT_THAT(LinesOf(out.str()),
              ElementsAre(testing::_, "port 7  cycle 1: 0 values, 1 failure",
                          "port 7  cycle 2: 0 values, 1 failure",
                          "port 7  key 1  failure repeated: 2 times in cycles 1-2  A",
                          "summary: 9 cycles, 44 values, 5 failures, 2 unserved, 1 time-out, "
                          "3 discarded frames in 2.500 s",
                          "  port 7: 5 cycles, 40 values, 5 failures, 0 unserved, 1 time-out, "
                          "0 discarded frames",
                          "  port 8: 4 cycles, 4 values, 0 failures, 2 unserved, 0 time-outs, "
                          "3 discarded frames",
                          "  4 times  " + DeviceFailureUtf8, "  1 time  B"));
}

TEST(SummaryTallyTest, CountsEveryEventByPortAndFailuresByText) {
  SummaryTally tally({7, 8});
  const EventRequest a = KnownRequest(7, 1, 1, 500, 2006, "A");
  tally.Data(a, DataAt(1, 0, {{1, 500, 2006, 1}, {1, 500, 2007, 2}}));
  tally.Failure(a, 0, "B");
  tally.Failure(KnownRequest(8, 1, 1, 500, 2006, "A"), 0, DeviceFailureGbk);
  tally.Failure(a, 0, DeviceFailureGbk);
  tally.Unserved(a, 0, "gone");
  tally.CycleEnded(7, 1, 0);  // busy: no cycle ran
  tally.CycleEnded(7, 1, 1);
  tally.CycleEnded(8, 1, 1);
  const RunSummary summary = tally.Counted();
  ASSERT_EQ(summary.Ports.size(), 2u);
  EXPECT_EQ(summary.Ports[0].Port, 7);
  EXPECT_EQ(summary.Ports[0].Cycles, 1);
  EXPECT_EQ(summary.Ports[0].Values, 2);
  EXPECT_EQ(summary.Ports[0].Failures, 2);
  EXPECT_EQ(summary.Ports[0].Unserved, 1);
  EXPECT_EQ(summary.Ports[1].Failures, 1);
  using Counted = std::pair<std::string, long long>;
  EXPECT_THAT(summary.FailuresByText, ElementsAre(Counted{DeviceFailureUtf8, 2}, Counted{"B", 1}));
  EXPECT_EQ(summary.Total().Failures, 3);
}

TEST(EventOutputTest, EveryEventThatCannotBeWrittenRaisesAHostFailure) {
  const EventRequest t1 = KnownRequest(7, 42, 1, 500, 2006, "T1");
  const std::vector<std::pair<const char*, std::function<void(EventOutput&)>>> events = {
      {"data",
       [&](EventOutput& output) {
         output.Data(t1, DataAt(42, 1.5, {{1, 500, 2006, 3}}));
       }},
      {"failure", [&](EventOutput& output) { output.Failure(t1, 1.5, DeviceFailureGbk); }},
      {"unserved", [&](EventOutput& output) { output.Unserved(t1, 1.5, "gone"); }},
      {"cycle", [](EventOutput& output) { output.CycleEnded(7, 1, 1); }},
      {"summary", [](EventOutput& output) { output.Summary(TwoPortSummary()); }},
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
        output = std::make_unique<ReadableEventOutput>(out, ShownZone::Utc);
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

}  // namespace
