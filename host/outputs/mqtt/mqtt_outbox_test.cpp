#include "host/outputs/mqtt/mqtt_outbox.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using testing::ElementsAre;

MqttMessage Message(const std::string& name) { return MqttMessage{"t/" + name, name, false}; }

// Takes every waiting message into flight, numbering them from `firstId`; their payloads.
std::vector<std::string> SendAll(MqttOutbox& outbox, int firstId) {
  std::vector<std::string> sent;
  MqttMessage message;
  std::uint64_t ticket = 0;
  while (outbox.StartSending(&message, &ticket)) {
    outbox.Sent(ticket, firstId++);
    sent.push_back(message.Payload);
  }
  return sent;
}

TEST(MqttOutboxTest, AFullQueueDropsItsOldestAndCountsThem) {
  MqttOutbox outbox(3);
  EXPECT_TRUE(outbox.Add(Message("a")));
  EXPECT_TRUE(outbox.Add(Message("b")));
  EXPECT_TRUE(outbox.Add(Message("c")));
  EXPECT_FALSE(outbox.Add(Message("d")));
  EXPECT_FALSE(outbox.Add(Message("e")));
  EXPECT_EQ(outbox.Dropped(), 2u);
  EXPECT_THAT(SendAll(outbox, 1), ElementsAre("c", "d", "e"));
}

// What was in flight when the connection ended goes out first on the next one, in its
// order and ahead of what came meanwhile; what the broker acknowledged is gone for good.
TEST(MqttOutboxTest, InFlightWaitsAgainFirstWhenTheConnectionEnds) {
  MqttOutbox outbox(10);
  for (const char* name : {"a", "b", "c", "d"}) outbox.Add(Message(name));
  EXPECT_THAT(SendAll(outbox, 1), ElementsAre("a", "b", "c", "d"));
  EXPECT_TRUE(outbox.Acknowledge(2));
  EXPECT_FALSE(outbox.Acknowledge(2));
  EXPECT_FALSE(outbox.Acknowledge(9));
  outbox.Add(Message("e"));
  outbox.ReturnInFlight();
  EXPECT_EQ(outbox.InFlight(), 0u);
  // The next connection numbers its messages from 1 again.
  EXPECT_THAT(SendAll(outbox, 1), ElementsAre("a", "c", "d", "e"));
  for (int id = 1; id <= 4; ++id) EXPECT_TRUE(outbox.Acknowledge(id)) << id;
  EXPECT_TRUE(outbox.Empty());
  EXPECT_EQ(outbox.Acknowledged(), 5u);
  EXPECT_EQ(outbox.Dropped(), 0u);
}

TEST(MqttOutboxTest, ReturningInFlightKeepsTheCapacityByDroppingTheOldest) {
  MqttOutbox outbox(2);
  outbox.Add(Message("a"));
  outbox.Add(Message("b"));
  SendAll(outbox, 1);
  outbox.Add(Message("c"));
  outbox.Add(Message("d"));
  outbox.ReturnInFlight();
  EXPECT_EQ(outbox.Dropped(), 2u);
  EXPECT_THAT(SendAll(outbox, 1), ElementsAre("c", "d"));
}

// A message taken but not yet numbered cannot be acknowledged by a stray id, and one
// that libmosquitto refuses outright counts as dropped.
TEST(MqttOutboxTest, OnlyNumberedMessagesAreAcknowledgedAndRefusedOnesAreDropped) {
  MqttOutbox outbox(4);
  outbox.Add(Message("a"));
  outbox.Add(Message("b"));
  MqttMessage message;
  std::uint64_t first = 0, second = 0;
  ASSERT_TRUE(outbox.StartSending(&message, &first));
  ASSERT_TRUE(outbox.StartSending(&message, &second));
  EXPECT_FALSE(outbox.Acknowledge(0));
  outbox.Discard(first);
  outbox.Sent(second, 1);
  EXPECT_TRUE(outbox.Acknowledge(1));
  EXPECT_TRUE(outbox.Empty());
  EXPECT_EQ(outbox.Dropped(), 1u);
  EXPECT_EQ(outbox.Acknowledged(), 1u);
}

}  // namespace
