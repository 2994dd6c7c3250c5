/*
 * Counts events per port and per failure text under one mutex, since events and readers may come
 * from different threads. Handlers find their port's entry through PortOf; Counted copies the
 * totals and completes them for a given moment, and AddToSummary puts that copy into the run's
 * summary.
 */
#include "host/outputs/summary_tally.h"

#include <algorithm>

#include "host/base/time_text.h"

SummaryTally::SummaryTally(const std::vector<int>& ports) {
  for (int port : ports) {
    PortSummary summary;
    summary.Port = port;
    ports_.push_back(summary);
  }
}

PortSummary& SummaryTally::PortOf(int port) {
  // Events come a port's at a time (the fan-out hands over each port's queue whole), so
  // the last event's port is looked at first.
  if (lastPort_ < ports_.size() && ports_[lastPort_].Port == port) return ports_[lastPort_];
  // When no port matches, the loop leaves lastPort_ at the old size, which is the index of the
  // entry appended below. That append may move the vector, so a reference returned earlier must
  // not be kept across calls.
  for (lastPort_ = 0; lastPort_ < ports_.size(); ++lastPort_) {
    if (ports_[lastPort_].Port == port) return ports_[lastPort_];
  }
  PortSummary added;
  added.Port = port;
  ports_.push_back(added);
  return ports_.back();
}

void SummaryTally::Data(const EventRequest& request, const DeliveredData& data) {
  std::lock_guard<std::mutex> hold(mutex_);
  PortOf(request.Port).Values += static_cast<long>(data.Values.size());
}

void SummaryTally::Failure(const EventRequest& request, double, const FailureText& text) {
  std::lock_guard<std::mutex> hold(mutex_);
  ++PortOf(request.Port).Failures;
  auto& [utf8, count] = failures_[text.Gbk()];
  // The text is converted to UTF-8 only the first time its GBK bytes appear.
  if (count++ == 0) utf8 = text.Utf8();
}

void SummaryTally::Unserved(const EventRequest& request, double, const std::string&) {
  std::lock_guard<std::mutex> hold(mutex_);
  ++PortOf(request.Port).Unserved;
}

void SummaryTally::Interrupted(const EventRequest& request, double) {
  std::lock_guard<std::mutex> hold(mutex_);
  ++PortOf(request.Port).Interrupted;
}

void SummaryTally::CycleEnded(int port, int, int result) {
  std::lock_guard<std::mutex> hold(mutex_);
  if (result != 0) ++PortOf(port).Cycles;
}

void SummaryTally::PortChanged(const PortChange& change) {
  std::lock_guard<std::mutex> hold(mutex_);
  PortSummary& port = PortOf(change.Port);
  if (change.Status == PortStatus::Lost) {
    ++port.LineLosses;
    offlineSince_[change.Port] = change.Time;
  } else {
    // The closed outage is added with the length the event gives, and its start is erased so that
    // Counted does not add it again.
    port.OfflineSeconds += change.OfflineSeconds;
    offlineSince_.erase(change.Port);
  }
}

RunSummary SummaryTally::Counted(double now) const {
  std::lock_guard<std::mutex> hold(mutex_);
  RunSummary summary;
  summary.Ports = ports_;
  // Only the copy gets the open outage, so calling Counted again does not add it twice. With 2.5 s
  // already closed, a loss at 100 and now = 110, the result is 12.5. A clock set back adds 0
  // instead of a negative time.
  for (PortSummary& port : summary.Ports) {
    auto offline = offlineSince_.find(port.Port);
    if (offline != offlineSince_.end()) port.OfflineSeconds += std::max(0.0, now - offline->second);
  }
  for (const auto& [gbk, text] : failures_) summary.FailuresByText.push_back(text);
  // Equally frequent texts keep the map's order, that of their GBK bytes.
  std::stable_sort(summary.FailuresByText.begin(), summary.FailuresByText.end(),
                   [](const auto& a, const auto& b) { return a.second > b.second; });
  return summary;
}

void SummaryTally::AddToSummary(RunSummary& summary) {
  RunSummary counted = Counted(HostTime());
  // Replaces Ports whole, so figures written to them before this call are lost; the other fields
  // of the summary are kept.
  summary.Ports = std::move(counted.Ports);
  summary.FailuresByText = std::move(counted.FailuresByText);
}
