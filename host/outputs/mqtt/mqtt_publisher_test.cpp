#include "host/outputs/mqtt/mqtt_publisher.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

#include "host/testing/collected_lines.h"
#include "host/testing/loopback_port.h"

namespace {

using testing::ElementsAre;
using testing::HasSubstr;

MqttSettings Loopback(int port, int queueLimit) {
  MqttSettings settings;
  settings.Target.Host = "127.0.0.1";
  settings.Target.Port = port;
  settings.QueueLimit = queueLimit;
  return settings;
}

// With the broker down, messages beyond the queue's limit push out the oldest, the
// failure to connect and the full queue are each reported once, and at the end what
// is held is counted as not sent.
TEST(MqttPublisherTest, ABrokerThatIsDownCostsOnlyTheQueuesOverflow) {
  LoopbackPort down;  // bound, not listening: the broker is down
  CollectedLines reports;
  MqttPublisher publisher(Loopback(down.Port(), 3), std::nullopt, reports.Collector());
  for (int i = 0; i < 8; ++i) publisher.Publish(MqttMessage{"t", std::to_string(i), false});
  MqttTally tally = publisher.Finish(std::chrono::milliseconds(300));
  EXPECT_EQ(tally.Published, 0u);
  EXPECT_EQ(tally.Dropped, 5u);
  EXPECT_EQ(tally.Unsent, 3u);
  const std::string broker = "127.0.0.1:" + std::to_string(down.Port());
  std::vector<std::string> lines = reports.Lines();
  int cannotConnect = 0, queueFull = 0, waiting = 0;
  for (const std::string& line : lines) {
    if (line.find("pollhost: mqtt: cannot connect to " + broker + " (") == 0) ++cannotConnect;
    if (line ==
        "pollhost: mqtt: the queue of 3 messages is full; the oldest are dropped until "
        "the broker takes them")
      ++queueFull;
    // Said as the wait begins; no stop request can end it here (no run control).
    if (line == "pollhost: mqtt: waiting up to 300 ms for the broker to take 3 messages") ++waiting;
  }
  EXPECT_EQ(cannotConnect, 1) << testing::PrintToString(lines);
  EXPECT_EQ(queueFull, 1) << testing::PrintToString(lines);
  EXPECT_EQ(waiting, 1) << testing::PrintToString(lines);
  EXPECT_EQ(lines.size(), 3u) << testing::PrintToString(lines);
}

TEST(MqttPublisherTest, FinishWithNothingHeldEndsAtOnceAndGivesTheSameTallyAgain) {
  LoopbackPort down;  // bound, not listening: the broker is down
  CollectedLines reports;
  MqttPublisher publisher(Loopback(down.Port(), 10), std::nullopt, reports.Collector());
  MqttTally tally = publisher.Finish(std::chrono::hours(1));
  EXPECT_EQ(tally.Published + tally.Dropped + tally.Unsent, 0u);
  EXPECT_EQ(publisher.Finish(std::chrono::hours(1)).Unsent, 0u);
}

}  // namespace
