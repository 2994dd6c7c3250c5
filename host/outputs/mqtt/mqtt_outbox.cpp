/*
 * Moves messages between two queues, waiting and in flight, and counts those that leave by
 * acknowledgement or by being dropped. A ticket identifies a message between StartSending and
 * Sent, before the connection's message id is known; Acknowledge then finds it by that id.
 */
#include "host/outputs/mqtt/mqtt_outbox.h"

#include <utility>

bool MqttOutbox::Add(MqttMessage message) {
  waiting_.push_back(std::move(message));
  // The counter also holds earlier drops, so only the difference shows whether this call dropped
  // one.
  std::uint64_t before = dropped_;
  DropBeyondCapacity();
  return dropped_ == before;
}

bool MqttOutbox::StartSending(MqttMessage* message, std::uint64_t* ticket) {
  if (waiting_.empty()) return false;
  *ticket = nextTicket_++;
  inFlight_.push_back(Flying{*ticket, 0, std::move(waiting_.front())});
  waiting_.pop_front();
  *message = inFlight_.back().Message;
  return true;
}

void MqttOutbox::Sent(std::uint64_t ticket, int messageId) {
  for (Flying& flying : inFlight_) {
    if (flying.Ticket == ticket) flying.MessageId = messageId;
  }
}

void MqttOutbox::Discard(std::uint64_t ticket) {
  for (auto flying = inFlight_.begin(); flying != inFlight_.end(); ++flying) {
    if (flying->Ticket == ticket) {
      inFlight_.erase(flying);
      ++dropped_;
      return;
    }
  }
}

bool MqttOutbox::Acknowledge(int messageId) {
  for (auto flying = inFlight_.begin(); flying != inFlight_.end(); ++flying) {
    if (flying->MessageId != 0 && flying->MessageId == messageId) {
      inFlight_.erase(flying);
      ++acknowledged_;
      return true;
    }
  }
  return false;
}

void MqttOutbox::ReturnInFlight() {
  while (!inFlight_.empty()) {
    // Going from newest to oldest keeps the order: a, c, d in flight and e waiting become a, c, d,
    // e.
    waiting_.push_front(std::move(inFlight_.back().Message));
    inFlight_.pop_back();
  }
  DropBeyondCapacity();
}

void MqttOutbox::DropBeyondCapacity() {
  while (waiting_.size() > capacity_) {
    waiting_.pop_front();
    ++dropped_;
  }
}
