/*
 * Keeps the bank's replies in a queue ordered by arrival time and hands them out as a serial line
 * would. Write adds a reply to the queue, ReadUntil moves what is due into one byte buffer and
 * cuts a terminated reply off its front, and Prepare empties both. The mutex guards the queue and
 * the buffer.
 */
#include "host/ports/sim_port.h"

#include <algorithm>
#include <thread>

SimPort::Timing SimPort::RealTiming() {
  return Timing{[] { return Clock::now(); },
                [](Clock::time_point until) { std::this_thread::sleep_until(until); }};
}

SimPort::SimPort(std::unique_ptr<InstrumentBank> bank, Timing timing)
    : bank_(std::move(bank)), timing_(std::move(timing)), started_(timing_.Now()) {}

void SimPort::Write(const std::string& frame, int) {
  Clock::time_point now = timing_.Now();
  double seconds = std::chrono::duration<double>(now - started_).count();
  SimReply reply = bank_->Answer(frame, seconds);
  if (reply.Bytes.empty()) return;
  InFlight entry{now + std::chrono::milliseconds(reply.DelayMilliseconds), reply.Bytes};
  std::lock_guard<std::mutex> hold(mutex_);
  // upper_bound puts a reply behind those due at the same moment, so replies with equal arrival
  // times keep the order of their writes.
  auto place = std::upper_bound(
      inFlight_.begin(), inFlight_.end(), entry.ArrivesAt,
      [](Clock::time_point at, const InFlight& other) { return at < other.ArrivesAt; });
  inFlight_.insert(place, std::move(entry));
}

void SimPort::TakeArrived(Clock::time_point now) {
  while (!inFlight_.empty() && inFlight_.front().ArrivesAt <= now) {
    arrived_ += inFlight_.front().Bytes;
    inFlight_.pop_front();
  }
}

PortRead SimPort::ReadUntil(char terminator, int timeoutMilliseconds) {
  Clock::time_point deadline = timing_.Now() + std::chrono::milliseconds(timeoutMilliseconds);
  std::unique_lock<std::mutex> hold(mutex_);
  while (true) {
    Clock::time_point now = timing_.Now();
    TakeArrived(now);
    std::size_t end = arrived_.find(terminator);
    if (end != std::string::npos) {
      PortRead read{arrived_.substr(0, end + 1), true};
      arrived_.erase(0, end + 1);
      return read;
    }
    // Nothing more is coming, or the time is up: hand over what there is.
    if (inFlight_.empty() || now >= deadline) {
      PortRead read;
      read.Bytes.swap(arrived_);
      return read;
    }
    // With a reply due in 300 ms and a time-out of 100 ms this wakes at 100 ms, and the next turn
    // gives up.
    Clock::time_point wake = std::min(deadline, inFlight_.front().ArrivesAt);
    // Unlocked while waiting so that Write and Prepare can run; the next turn looks at the queue
    // afresh.
    hold.unlock();
    timing_.WaitUntil(wake);
    hold.lock();
  }
}

void SimPort::Prepare() {
  std::lock_guard<std::mutex> hold(mutex_);
  inFlight_.clear();
  arrived_.clear();
}
