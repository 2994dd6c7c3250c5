// WebOutput (--http): hands every event of the run to the LiveState that the web page,
// the JSON API and /metrics read (live_state.h).
//
// What it keeps: each channel's last value, its counts and its last failure, and its
// recent values, bounded in number and age; each port's state and its failures by text.
// What it drops: the values older than that, unserved requests (a port's offline state
// says why they were not served), the summary. It never waits for a client: the server
// copies the state under a mutex held only to copy, so a slow or stuck browser cannot
// slow the polling.
#pragma once

#include <memory>

#include "host/outputs/event_output.h"
#include "host/outputs/web/live_state.h"

class WebOutput : public EventOutput {
 public:
  explicit WebOutput(std::shared_ptr<LiveState> state) : state_(std::move(state)) {}
  void Data(const EventRequest& request, const DeliveredData& data) override;
  void Failure(const EventRequest& request, double time, const FailureText& text) override;
  void Unserved(const EventRequest& request, double time, const std::string& reason) override;
  void CycleEnded(int port, int cycle, int result) override;
  void PortChanged(const PortChange& change) override;

 private:
  std::shared_ptr<LiveState> state_;
};
