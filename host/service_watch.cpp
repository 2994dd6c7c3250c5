/*
 * Turns the run's events into messages to the service manager. The event handlers add to running
 * totals, and a cycle's end decides whether those go out as a readiness or status message. Alive
 * separately gathers the ports' reports for the watchdog. One mutex covers both paths and stays
 * held during a send.
 */
#include "host/service_watch.h"

#include <algorithm>

namespace {

constexpr std::chrono::seconds StatusEvery{1};

}  // namespace

// Keeps a reference to the notifier, which must outlive this object.
ServiceWatch::ServiceWatch(const ServiceNotifier& notifier, const std::vector<int>& ports)
    : notifier_(notifier),
      portCount_(ports.size()),
      lastStatus_(std::chrono::steady_clock::now()),
      lastWatchdog_(std::chrono::steady_clock::now()) {
  // Seeded at zero so that a port yet to finish a cycle holds back READY=1.
  for (int port : ports) cycles_[port] = 0;
}

int ServiceWatch::AliveEveryMilliseconds() const {
  // At least 1, since 0 means no watchdog: 1000 gives 250, but 3 / 4 would give 0.
  return notifier_.WatchdogMilliseconds() == 0 ? 0
                                               : std::max(1, notifier_.WatchdogMilliseconds() / 4);
}

void ServiceWatch::Alive(int port) {
  if (notifier_.WatchdogMilliseconds() == 0) return;
  std::lock_guard<std::mutex> hold(mutex_);
  alive_.insert(port);
  const auto now = std::chrono::steady_clock::now();
  // An early return keeps the reports gathered so far.
  if (alive_.size() < portCount_ ||
      now - lastWatchdog_ < std::chrono::milliseconds(notifier_.WatchdogMilliseconds() / 2))
    return;
  notifier_.Send("WATCHDOG=1");
  lastWatchdog_ = now;
  alive_.clear();
}

void ServiceWatch::Data(const EventRequest&, const DeliveredData& data) {
  std::lock_guard<std::mutex> hold(mutex_);
  values_ += static_cast<long long>(data.Values.size());
}

void ServiceWatch::Failure(const EventRequest&, double, const FailureText&) {
  std::lock_guard<std::mutex> hold(mutex_);
  ++failures_;
}

void ServiceWatch::Unserved(const EventRequest&, double, const std::string&) {
  std::lock_guard<std::mutex> hold(mutex_);
  ++unserved_;
}

void ServiceWatch::CycleEnded(int port, int, int result) {
  std::lock_guard<std::mutex> hold(mutex_);
  // A result of 0 adds no cycle, yet may still trigger a status.
  if (result != 0) ++cycles_[port];
  const auto now = std::chrono::steady_clock::now();
  if (!ready_) {
    for (const auto& [id, cycles] : cycles_) {
      if (cycles == 0) return;
    }
    ready_ = true;
    notifier_.Send("READY=1\nSTATUS=" + StatusText());
    lastStatus_ = now;
  } else if (now - lastStatus_ >= StatusEvery) {
    notifier_.Send("STATUS=" + StatusText());
    lastStatus_ = now;
  }
}

std::string ServiceWatch::StatusText() const {
  // -1 marks no count taken yet; counts 5 and 3 give 3.
  long long cycles = -1;
  for (const auto& [id, count] : cycles_) cycles = cycles < 0 ? count : std::min(cycles, count);
  return "polling: " + std::to_string(cycles) + " cycles, " + std::to_string(values_) +
         " values, " + std::to_string(failures_) + " failures, " + std::to_string(unserved_) +
         " unserved";
}
