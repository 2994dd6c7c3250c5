/*
 * Feeds a LiveState with values, failures, port changes and cycle ends, then checks the snapshots
 * it gives. Some tests call it directly, others go through a WebOutput that shares it. Each test
 * builds its own state from the same run of two channels, one on port 1 and one on port 2, so
 * index 0 in a snapshot means port 1 and index 1 means port 2.
 */
#include "host/outputs/web/live_state.h"

#include <gtest/gtest.h>

#include "host/outputs/web/web_output.h"

namespace {

// No test moves this time, so the ages in these tests follow from the times passed in by hand.
double clockNow = 1000;
double TestClock() { return clockNow; }

// A row begins with port, key and name, so the tests reach "ramp" as (1, 10) and "level" as (2,
// 20).
RunDescription TwoChannels() {
  RunDescription run;
  run.Channels = {{1, 10, "ramp", 1, 500, 1005}, {2, 20, "level", 2, 500, 2006}};
  return run;
}

TEST(LiveState, KeepsTheRecentValuesBoundedInNumberAndAge) {
  LiveState state(TwoChannels(), {1, 2}, TestClock);
  const std::size_t many = LiveState::RecentValuesKept + 50;
  // Steps of 0.1 keep the values close in time, so the limit on their number is what cuts the list
  // here: of the values from 0 on, the first 50 fall out and 50 becomes the front.
  for (std::size_t i = 0; i < many; ++i)
    state.AddValue(1, 10, 100 + 0.1 * i, static_cast<double>(i));
  LiveSnapshot snapshot = state.Snapshot();
  const ChannelLiveState& ramp = snapshot.Channels[0];
  ASSERT_EQ(ramp.Recent.size(), LiveState::RecentValuesKept);
  EXPECT_EQ(ramp.Recent.front().Value, 50);  // the oldest went first
  EXPECT_EQ(ramp.Recent.back().Value, static_cast<double>(many - 1));
  EXPECT_EQ(*ramp.Value, static_cast<double>(many - 1));
  // The count takes in the values that have already left Recent.
  EXPECT_EQ(ramp.Values, static_cast<long long>(many));

  // A value far later leaves only itself: the others are older than the plots show.
  state.AddValue(1, 10, 100 + LiveState::RecentSeconds + 1000, -1);
  EXPECT_EQ(state.Snapshot().Channels[0].Recent.size(), 1u);
}

TEST(LiveState, ASnapshotSinceAVersionHoldsOnlyTheValuesThatCameAfter) {
  LiveState state(TwoChannels(), {1, 2}, TestClock);
  state.AddValue(1, 10, 1, 1);
  state.AddValue(2, 20, 1, 5);
  // Taken between the two rounds of events, so the later snapshot must leave out the values 1 and
  // 5.
  const std::uint64_t seen = state.Snapshot().Version;
  state.AddValue(1, 10, 2, 2);
  state.AddFailure(2, 20, 2, "no reply", "");
  const LiveSnapshot later = state.Snapshot(seen);
  ASSERT_EQ(later.Channels[0].Recent.size(), 1u);
  EXPECT_EQ(later.Channels[0].Recent[0].Value, 2);
  EXPECT_TRUE(later.Channels[1].Recent.empty());
  EXPECT_EQ(*later.Channels[1].Value, 5);  // the last value stays, as do the counts
  EXPECT_EQ(later.Channels[1].LastFailure, "no reply");
  EXPECT_TRUE(state.Snapshot(later.Version).Channels[0].Recent.empty());
  // Nothing waits for a version that is already past.
  EXPECT_EQ(state.WaitForChange(seen, 60), later.Version);
}

TEST(LiveState, FailuresCountPerChannelAndPerPortByText) {
  LiveState state(TwoChannels(), {1, 2}, TestClock);
  state.AddFailure(1, 10, 5, "checksum", "");
  state.AddFailure(1, 10, 6, "checksum", "");
  state.AddFailure(1, -1, 7, "port busy", "");  // placed on no channel: the port's alone
  state.AddFailure(1, 99, 8, "not in the table", "");
  const LiveSnapshot snapshot = state.Snapshot();
  // Only the two failures with key 10 belong to this channel, the later at time 6. Keys -1 and 99
  // match no channel, yet their texts are counted for port 1 below.
  EXPECT_EQ(snapshot.Channels[0].Failures, 2);
  EXPECT_EQ(snapshot.Channels[0].LastFailureTime, 6);
  const std::map<std::string, long long> expected = {
      {"checksum", 2}, {"not in the table", 1}, {"port busy", 1}};
  EXPECT_EQ(snapshot.Ports[0].FailuresByText, expected);
  EXPECT_TRUE(snapshot.Ports[1].FailuresByText.empty());
}

TEST(LiveState, APortOfflineSaysWhyAndAddsItsTimeWhenBack) {
  LiveState state(TwoChannels(), {1, 2}, TestClock);
  // The state lives on the stack, so the shared pointer gets a deleter that does nothing. The
  // output is declared after the state and is therefore destroyed before it.
  WebOutput output(std::shared_ptr<LiveState>(&state, [](LiveState*) {}));
  output.PortChanged({2, PortStatus::Lost, 50, "line lost: connection reset", 0});
  LiveSnapshot snapshot = state.Snapshot();
  EXPECT_TRUE(snapshot.Ports[1].Offline);
  EXPECT_EQ(snapshot.Ports[1].OfflineReason, "line lost: connection reset");
  EXPECT_EQ(snapshot.Ports[1].OfflineSince, 50);
  EXPECT_FALSE(snapshot.Ports[0].Offline);
  // The last field is the length of the outage that ends: 62 - 50 = 12.
  output.PortChanged({2, PortStatus::Back, 62, "", 12});
  output.PortChanged({2, PortStatus::Lost, 70, "line lost: gone", 0});
  output.PortChanged({2, PortStatus::Back, 73, "", 3});
  snapshot = state.Snapshot();
  EXPECT_FALSE(snapshot.Ports[1].Offline);
  EXPECT_EQ(snapshot.Ports[1].OfflineReason, "");
  // Both outages add up: 12 + 3 = 15.
  EXPECT_EQ(snapshot.Ports[1].OfflineSecondsBefore, 15);
}

TEST(LiveState, TheOutputHandsOnEveryValueOfAnObjectAndCountsCyclesThatRan) {
  LiveState state(TwoChannels(), {1, 2}, TestClock);
  WebOutput output(std::shared_ptr<LiveState>(&state, [](LiveState*) {}));
  EventRequest request;
  request.Known = true;
  request.Port = 1;
  request.Key = 10;
  DeliveredData data;
  data.ChannelKey = 10;
  data.Time = 3;
  data.Values = {{1, 500, 1005, 7}, {1, 500, 1005, 8}};
  output.Data(request, data);
  output.CycleEnded(1, 1, 1);
  output.CycleEnded(1, 2, 0);  // the driver was busy: no cycle ran
  const LiveSnapshot snapshot = state.Snapshot();
  EXPECT_EQ(snapshot.Channels[0].Recent.size(), 2u);
  // The values are taken in their order in the list, so the second one, 8, is the last value.
  EXPECT_EQ(*snapshot.Channels[0].Value, 8);
  EXPECT_EQ(snapshot.Ports[0].Cycles, 1);
}

}  // namespace
