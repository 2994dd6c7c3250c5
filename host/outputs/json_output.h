// JSON lines (--json): one object per event, every event kept, in the shapes of
// json_format.h; texts converted from the module's GBK to UTF-8.
#pragma once

#include <memory>
#include <mutex>
#include <ostream>
#include <string>

#include "host/outputs/event_output.h"
#include "host/outputs/run_description.h"

class JsonEventOutput : public EventOutput {
 public:
  explicit JsonEventOutput(std::ostream& out) : out_(out) {}
  // The same, the run's `start` line written before its first event.
  JsonEventOutput(std::ostream& out, const RunDescription& run);
  void Data(const EventRequest& request, const DeliveredData& data) override;
  void Failure(const EventRequest& request, double time, const FailureText& text) override;
  void Unserved(const EventRequest& request, double time, const std::string& reason) override;
  void Interrupted(const EventRequest& request, double time) override;
  void CycleEnded(int port, int cycle, int result) override;
  void PortChanged(const PortChange& change) override;
  void Summary(const RunSummary& summary) override;

 private:
  void WriteStartOnce();
  void WriteLine(const std::string& line);
  std::ostream& out_;
  std::string startLine_;  // empty: none
  std::once_flag started_;
  std::mutex mutex_;
  std::string line_;  // a data event's line; guarded by mutex_
};
