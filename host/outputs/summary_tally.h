// SummaryTally: the output that counts what the summary shows of the events (cycles,
// values, failures by text, unserved requests, per port), and adds it to the summary.
// What only the ports know (time-outs, discarded frames) and the elapsed time are added
// by the run.
#pragma once

#include <map>
#include <mutex>
#include <vector>

#include "host/outputs/event_output.h"

class SummaryTally : public EventOutput {
 public:
  // `ports`: the ports of the run, in the order the summary lists them.
  explicit SummaryTally(const std::vector<int>& ports);
  void Data(const EventRequest& request, const DeliveredData& data) override;
  void Failure(const EventRequest& request, double time, const FailureText& text) override;
  void Unserved(const EventRequest& request, double time, const std::string& reason) override;
  void Interrupted(const EventRequest& request, double time) override;
  void CycleEnded(int port, int cycle, int result) override;
  void PortChanged(const PortChange& change) override;
  // The ports and the failure texts, as Counted gives them (now, for a port offline).
  void AddToSummary(RunSummary& summary) override;

  // What was counted so far; ElapsedSeconds, TimeOuts and DiscardedFrames are left 0. A
  // port offline now counts its offline time up to `now` (the host's time).
  RunSummary Counted(double now) const;

 private:
  PortSummary& PortOf(int port);  // REQUIRES: mutex_ held

  mutable std::mutex mutex_;
  std::vector<PortSummary> ports_;  // guarded by mutex_
  std::size_t lastPort_ = 0;        // where PortOf found the last port; guarded by mutex_
  // Each text (UTF-8) and its count, by its GBK bytes; guarded by mutex_.
  std::map<std::string, std::pair<std::string, long long>> failures_;
  std::map<int, double> offlineSince_;  // ports offline now, since when; guarded by mutex_
};
