// MqttOutbox: the messages the MQTT output holds for the broker, so that polling never
// waits for it.
//
// A message waits until the connection takes it, then is in flight until the broker
// acknowledges it (QoS 1: PUBACK). When a connection ends, what was in flight waits
// again, at the head and in its order, and is sent again on the next connection: the
// broker may have taken it before its acknowledgement was lost, so a subscriber can see
// such a message twice (QoS 1 delivers at least once, never less).
//
// At most `capacity` messages wait. A message that finds the queue full pushes out the
// oldest waiting one, which is counted as dropped: subscribers stay with the newest
// values, and a retained value is always the last one.
//
// Not thread-safe: its owner guards it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>

#include "host/outputs/mqtt/mqtt_messages.h"

class MqttOutbox {
 public:
  explicit MqttOutbox(std::size_t capacity) : capacity_(capacity < 1 ? 1 : capacity) {}

  // Queues `message`. False when an older message was dropped to make room.
  bool Add(MqttMessage message);

  // Takes the oldest waiting message into flight; false when none waits. The caller
  // hands `*message` to the connection and then names the id it got with Sent.
  bool StartSending(MqttMessage* message, std::uint64_t* ticket);
  // The message of `ticket` went out as message id `messageId` of the connection.
  void Sent(std::uint64_t ticket, int messageId);
  // libmosquitto refused to send the message of `ticket` at all; it counts as dropped.
  void Discard(std::uint64_t ticket);
  // The broker acknowledged `messageId`; false when no message in flight has that id.
  bool Acknowledge(int messageId);
  // The connection ended: every message in flight waits again, ahead of the others.
  // Messages beyond the capacity are dropped from the oldest.
  void ReturnInFlight();

  std::size_t Waiting() const { return waiting_.size(); }
  std::size_t InFlight() const { return inFlight_.size(); }
  bool Empty() const { return waiting_.empty() && inFlight_.empty(); }
  std::size_t Capacity() const { return capacity_; }
  std::uint64_t Acknowledged() const { return acknowledged_; }
  std::uint64_t Dropped() const { return dropped_; }

 private:
  struct Flying {
    std::uint64_t Ticket;
    int MessageId;  // 0 until Sent: the connection numbers messages from 1
    MqttMessage Message;
  };
  void DropBeyondCapacity();

  std::size_t capacity_;
  std::deque<MqttMessage> waiting_;  // oldest first
  std::deque<Flying> inFlight_;      // in the order they were taken
  std::uint64_t nextTicket_ = 1;
  std::uint64_t acknowledged_ = 0;
  std::uint64_t dropped_ = 0;
};
