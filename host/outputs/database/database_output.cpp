#include "host/outputs/database/database_output.h"

#include "host/base/host_failure.h"
#include "host/base/time_text.h"

std::unique_ptr<DatabaseOutput> DatabaseOutput::Open(const std::string& path,
                                                     const RunDescription& run) {
  return std::unique_ptr<DatabaseOutput>(new DatabaseOutput(SampleDatabase::OpenForRun(path, run)));
}

void DatabaseOutput::Data(const EventRequest& request, const DeliveredData& data) {
  std::lock_guard<std::mutex> hold(mutex_);
  if (!database_) return;
  CycleRecords& cycle = pending_[request.Port];
  for (const DeliveredValue& value : data.Values)
    cycle.Samples.push_back(SampleRecord{request.Port, data.ChannelKey, data.Time, value});
}

void DatabaseOutput::Failure(const EventRequest& request, double time, const FailureText& text) {
  std::optional<int> key;
  if (request.Known) key = request.Key;
  std::lock_guard<std::mutex> hold(mutex_);
  if (!database_) return;
  pending_[request.Port].Failures.push_back(FailureRecord{request.Port, key, time, text.Utf8()});
}

void DatabaseOutput::CycleEnded(int port, int, int result) {
  if (result == 0) return;  // the driver was busy: nothing was served, the cycle goes on
  std::lock_guard<std::mutex> hold(mutex_);
  if (!database_) return;
  auto held = pending_.find(port);
  if (held == pending_.end()) return;
  CycleRecords records = std::move(held->second);
  pending_.erase(held);
  if (!records.Empty()) Write(records);
}

void DatabaseOutput::PortChanged(const PortChange& change) {
  std::lock_guard<std::mutex> hold(mutex_);
  if (!database_) return;
  auto held = pending_.find(change.Port);
  if (held != pending_.end()) {
    CycleRecords records = std::move(held->second);
    pending_.erase(held);
    if (!records.Empty()) Write(records);
    if (!database_) return;
  }
  try {
    database_->WritePortEvent(change);
  } catch (const HostFailure& failure) {
    database_.reset();
    pending_.clear();
    throw HostFailure::HostFault(std::string(failure.what()) +
                                 "; the run stops, the cycles written before are kept");
  }
}

void DatabaseOutput::Finish() {
  std::lock_guard<std::mutex> hold(mutex_);
  if (!database_) return;
  std::map<int, CycleRecords> held = std::move(pending_);
  pending_.clear();
  for (const auto& [port, records] : held) {
    if (!records.Empty()) Write(records);
  }
  try {
    database_->EndRun(HostTime());
  } catch (const HostFailure&) {
    database_.reset();
    throw;
  }
  database_.reset();
}

void DatabaseOutput::Write(const CycleRecords& records) {
  try {
    database_->Write(records);
  } catch (const HostFailure& failure) {
    database_.reset();  // closed: the run ends on this failure, what was committed stays
    pending_.clear();
    throw HostFailure::HostFault(std::string(failure.what()) +
                                 "; the run stops, the cycles written before are kept");
  }
}
