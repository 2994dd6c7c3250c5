#include "host/outputs/database/database_output.h"

#include "host/base/host_failure.h"
#include "host/base/time_text.h"
#include "host/outputs/database/sample_database.h"
#include "host/outputs/terminal_writer.h"

DatabaseOutput::DatabaseOutput(std::unique_ptr<CycleStore> store, const BatchSettings& settings,
                               std::ostream& diagnostics)
    : name_(store->Name()),
      writer_(std::make_unique<CycleBatchWriter>(
          std::move(store), settings,
          [&diagnostics](const std::string& line) { WriteDiagnosticLine(diagnostics, line); })) {}

std::unique_ptr<DatabaseOutput> DatabaseOutput::Open(const std::string& path,
                                                     const RunDescription& run,
                                                     const BatchSettings& settings,
                                                     std::ostream& diagnostics) {
  return std::make_unique<DatabaseOutput>(SampleDatabase::OpenForRun(path, run), settings,
                                          diagnostics);
}

void DatabaseOutput::Data(const EventRequest& request, const DeliveredData& data) {
  std::lock_guard<std::mutex> hold(mutex_);
  if (!writer_) return;
  CycleRecords& cycle = pending_[request.Port];
  for (const DeliveredValue& value : data.Values)
    cycle.Samples.push_back(SampleRecord{request.Port, data.ChannelKey, data.Time, value});
}

void DatabaseOutput::Failure(const EventRequest& request, double time, const FailureText& text) {
  std::optional<int> key;
  if (request.Known) key = request.Key;
  std::lock_guard<std::mutex> hold(mutex_);
  if (!writer_) return;
  pending_[request.Port].Failures.push_back(
      FailureRecord{request.Port, key, time, text.Utf8(), text.Meaning()});
}

void DatabaseOutput::CycleEnded(int port, int, int result) {
  if (result == 0) return;  // the driver was busy: nothing was served, the cycle goes on
  std::lock_guard<std::mutex> hold(mutex_);
  if (!writer_) return;
  auto held = pending_.find(port);
  if (held == pending_.end()) return;
  CycleRecords records = std::move(held->second);
  pending_.erase(held);
  if (!records.Empty()) Keep(std::move(records));
}

void DatabaseOutput::Keep(CycleRecords records) {
  try {
    writer_->Add(std::move(records));
  } catch (const HostFailure&) {
    writer_.reset();  // its thread has closed the database; the run ends on this failure
    pending_.clear();
    throw;
  }
}

DatabaseSummary DatabaseOutput::Settle() {
  std::lock_guard<std::mutex> hold(mutex_);
  DatabaseSummary summary;
  summary.Name = name_;
  if (!writer_) return summary;
  const BatchTally tally = writer_->Settle();
  summary.Values = tally.Values;
  summary.Failures = tally.Failures;
  summary.Cycles = tally.Cycles;
  summary.Commits = tally.Commits;
  summary.LongestCommitSeconds = tally.LongestCommitSeconds;
  summary.DroppedCycles = tally.DroppedCycles;
  summary.DroppedValues = tally.DroppedValues;
  summary.DroppedFailures = tally.DroppedFailures;
  summary.Outages = tally.Outages;
  summary.QueuedCycles = tally.QueuedCycles;
  summary.QueuedValues = tally.QueuedValues;
  summary.QueuedFailures = tally.QueuedFailures;
  return summary;
}

void DatabaseOutput::PortChanged(const PortChange& change) {
  std::lock_guard<std::mutex> hold(mutex_);
  if (!writer_) return;
  // A line lost ends its port's cycle: what it delivered goes with the event, in order.
  CycleRecords records;
  auto held = pending_.find(change.Port);
  if (held != pending_.end()) {
    records = std::move(held->second);
    pending_.erase(held);
  }
  records.PortEvents.push_back(change);
  Keep(std::move(records));
}

void DatabaseOutput::Finish() {
  std::lock_guard<std::mutex> hold(mutex_);
  if (!writer_) return;
  std::map<int, CycleRecords> held = std::move(pending_);
  pending_.clear();
  for (auto& [port, records] : held) {
    if (!records.Empty()) Keep(std::move(records));
  }
  std::unique_ptr<CycleBatchWriter> writer = std::move(writer_);
  writer->Finish(HostTime());
}

void DatabaseOutput::AddSinkQueues(std::vector<SinkQueue>& queues) {
  std::lock_guard<std::mutex> hold(mutex_);
  if (writer_) queues.push_back(writer_->Queue());
}
