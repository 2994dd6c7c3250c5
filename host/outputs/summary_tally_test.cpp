/*
 * Feeds a tally for two ports a fixed series of events by hand, then checks the counts per port,
 * the order of the failure texts and the total. Counted is given its moment as an argument, so the
 * result does not depend on the host's clock.
 */
#include "host/outputs/summary_tally.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "host/testing/output_events.h"

namespace {

using testing::ElementsAre;

TEST(SummaryTallyTest, CountsEveryEventByPortAndFailuresByText) {
  SummaryTally tally({7, 8});
  const EventRequest a = KnownRequest(7, 1, 1, 500, 2006, "A");
  // One delivery with two values: Values must count the values, not the deliveries.
  tally.Data(a, DataAt(1, 0, {{1, 500, 2006, 1}, {1, 500, 2007, 2}}));
  tally.Failure(a, 0, "B");
  tally.Failure(KnownRequest(8, 1, 1, 500, 2006, "A"), 0, DeviceFailureGbk);
  tally.Failure(a, 0, DeviceFailureGbk);
  tally.Unserved(a, 0, "gone");
  tally.CycleEnded(7, 1, 0);  // busy: no cycle ran
  tally.CycleEnded(7, 1, 1);
  tally.CycleEnded(8, 1, 1);
  // Port 8 lost its line twice: back after 2.5 s, and offline since 100 at the end (110).
  tally.PortChanged({8, PortStatus::Lost, 90, "line lost: x", 0});
  tally.PortChanged({8, PortStatus::Back, 92.5, "", 2.5});
  tally.PortChanged({8, PortStatus::Lost, 100, "line lost: x", 0});
  const RunSummary summary = tally.Counted(110);
  ASSERT_EQ(summary.Ports.size(), 2u);
  EXPECT_EQ(summary.Ports[0].Port, 7);
  EXPECT_EQ(summary.Ports[0].Cycles, 1);
  EXPECT_EQ(summary.Ports[0].Values, 2);
  EXPECT_EQ(summary.Ports[0].Failures, 2);
  EXPECT_EQ(summary.Ports[0].Unserved, 1);
  EXPECT_EQ(summary.Ports[1].Failures, 1);
  EXPECT_EQ(summary.Ports[0].LineLosses, 0);
  EXPECT_EQ(summary.Ports[1].LineLosses, 2);
  // 2.5 from the closed outage plus 110 - 100 from the open one; these numbers are exact in
  // binary, so plain equality works.
  EXPECT_EQ(summary.Ports[1].OfflineSeconds, 12.5);
  using Counted = std::pair<std::string, long long>;
  // "B" came first but only once; the device failure came once on each port, and texts are counted
  // across ports, so its 2 puts it ahead.
  EXPECT_THAT(summary.FailuresByText, ElementsAre(Counted{DeviceFailureUtf8, 2}, Counted{"B", 1}));
  EXPECT_EQ(summary.Total().Failures, 3);
}

}  // namespace
