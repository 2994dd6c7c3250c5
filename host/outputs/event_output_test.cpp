// Every output keeps the one contract: an event that cannot be written raises.
#include "host/outputs/event_output.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "host/base/host_failure.h"
#include "host/base/time_text.h"
#include "host/outputs/json_output.h"
#include "host/outputs/terminal/readable_output.h"
#include "host/testing/full_device.h"
#include "host/testing/output_events.h"

namespace {

// Tries every event in the table on both outputs, two times six cases, each on a stream whose
// device is full. The contract wants the exception out of the event call itself, with the device's
// reason in its text.
TEST(EventOutputTest, EveryEventThatCannotBeWrittenRaisesAHostFailure) {
  const EventRequest t1 = KnownRequest(7, 42, 1, 500, 2006, "T1");
  const std::vector<std::pair<const char*, std::function<void(EventOutput&)>>> events = {
      {"data",
       [&](EventOutput& output) {
         output.Data(t1, DataAt(42, 1.5, {{1, 500, 2006, 3}}));
       }},
      {"failure", [&](EventOutput& output) { output.Failure(t1, 1.5, DeviceFailureGbk); }},
      {"unserved", [&](EventOutput& output) { output.Unserved(t1, 1.5, "gone"); }},
      {"interrupted", [&](EventOutput& output) { output.Interrupted(t1, 1.5); }},
      {"cycle", [](EventOutput& output) { output.CycleEnded(7, 1, 1); }},
      {"summary", [](EventOutput& output) { output.Summary(TwoPortSummary()); }},
  };
  for (bool json : {true, false}) {
    for (const auto& [kind, write] : events) {
      SCOPED_TRACE(std::string(json ? "json " : "readable ") + kind);
      // Device, stream and output are new for each case: a std::ostream keeps its error state
      // after a failed write, which would otherwise decide the next case too.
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
        // Reached only when the write returned normally. ADD_FAILURE records the failure without
        // ending the test, so the remaining cases still run.
        ADD_FAILURE() << "nothing raised";
      } catch (const HostFailure& failure) {
        EXPECT_STREQ(failure.what(), "cannot write the output: No space left on device");
      }
    }
  }
}

}  // namespace
