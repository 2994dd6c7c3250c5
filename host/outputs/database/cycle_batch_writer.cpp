#include "host/outputs/database/cycle_batch_writer.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "host/base/background_thread.h"
#include "host/base/exception_description.h"
#include "host/base/host_failure.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Waiting {
  CycleRecords Cycle;
  Clock::time_point Arrived;
};

}  // namespace

struct CycleBatchWriter::Shared {
  Shared(std::unique_ptr<CycleStore> store, const BatchSettings& settings, Report report)
      : Store(std::move(store)),
        Settings(settings),
        ReportLine(std::move(report)),
        Name(Store->Name()) {}

  std::unique_ptr<CycleStore> Store;  // the thread's while it runs; null once failed
  const BatchSettings Settings;
  const Report ReportLine;
  const std::string Name;

  std::mutex Mutex;
  std::condition_variable Work;     // for the thread: cycles, a settle, the end
  std::condition_variable Written;  // for Settle: a batch is committed, or failed
  // Guarded by Mutex, as is everything below.
  std::deque<Waiting> Queue;
  std::size_t QueuedRecords = 0;
  bool Writing = false;   // the thread holds a batch it has taken
  bool Settling = false;  // write what waits now, without waiting for the interval
  bool Stopping = false;
  bool Behind = false;    // the thread runs as an ordinary thread until it has caught up
  bool Dropping = false;  // drops have begun and the queue has not emptied to half since
  long long DroppedSinceReport = 0;
  std::optional<HostFailure> Failed;
  BatchTally Tally;
  std::thread Thread;
};

CycleBatchWriter::CycleBatchWriter(std::unique_ptr<CycleStore> store, const BatchSettings& settings,
                                   Report report)
    : shared_(std::make_unique<Shared>(std::move(store), settings, std::move(report))) {
  shared_->Thread = StartBackgroundThread([this] { WriteBatches(); }, shared_->Name);
}

CycleBatchWriter::~CycleBatchWriter() {
  {
    std::lock_guard<std::mutex> hold(shared_->Mutex);
    shared_->Queue.clear();
    shared_->QueuedRecords = 0;
    shared_->Stopping = true;
  }
  shared_->Work.notify_one();
  if (shared_->Thread.joinable()) shared_->Thread.join();
}

bool CycleBatchWriter::Add(CycleRecords cycle) {
  Shared& shared = *shared_;
  std::string report;
  bool kept = true;
  {
    std::lock_guard<std::mutex> hold(shared.Mutex);
    if (shared.Failed) throw *shared.Failed;
    if (shared.Stopping) return false;
    const std::size_t records = cycle.Size();
    if (shared.QueuedRecords + records > shared.Settings.QueueRecords && !shared.Queue.empty()) {
      kept = false;
      ++shared.Tally.DroppedCycles;
      shared.Tally.DroppedValues += static_cast<long long>(cycle.Samples.size());
      shared.Tally.DroppedFailures += static_cast<long long>(cycle.Failures.size());
      ++shared.DroppedSinceReport;
      if (!shared.Dropping) {
        shared.Dropping = true;
        report = shared.Name + ": the database falls behind: its queue of " +
                 std::to_string(shared.Settings.QueueRecords) +
                 " values and failures is full; whole cycles are dropped until it catches up";
      }
    } else {
      shared.QueuedRecords += records;
      shared.Queue.push_back(Waiting{std::move(cycle), Clock::now()});
      // Raised here: an idle-class thread on a machine busy to its last core might not
      // run at all to raise itself.
      if (!shared.Behind && shared.QueuedRecords >= 2 * shared.Settings.BatchRecords) {
        shared.Behind = true;
        ScheduleBehindThePorts(shared.Thread, true);
      }
    }
  }
  if (kept) shared.Work.notify_one();  // no system call when the thread is not waiting
  if (!report.empty()) shared.ReportLine("pollhost: " + report);
  return kept;
}

void CycleBatchWriter::WriteBatches() {
  Shared& shared = *shared_;
  const std::size_t batchRecords = std::max<std::size_t>(shared.Settings.BatchRecords, 1);
  {
    std::lock_guard<std::mutex> hold(shared.Mutex);
    ScheduleBehindThePorts(shared.Behind);  // unless Add has raised it already
  }
  std::vector<CycleRecords> batch;
  while (true) {
    std::string report;
    {
      std::unique_lock<std::mutex> hold(shared.Mutex);
      // A batch is due when enough waits, when the oldest has waited its interval, when
      // Settle asks, and at the end.
      auto due = [&shared, batchRecords] {
        return shared.QueuedRecords >= batchRecords ||
               (!shared.Queue.empty() &&
                (shared.Settling || shared.Stopping ||
                 Clock::now() >= shared.Queue.front().Arrived + shared.Settings.Interval));
      };
      while (!due() && !(shared.Stopping && shared.Queue.empty())) {
        if (shared.Queue.empty()) {
          shared.Work.wait(hold);
        } else {
          shared.Work.wait_until(hold, shared.Queue.front().Arrived + shared.Settings.Interval);
        }
      }
      if (shared.Queue.empty()) return;  // stopping, with everything written
      std::size_t taken = 0;
      while (!shared.Queue.empty() && (taken == 0 || taken < batchRecords)) {
        taken += shared.Queue.front().Cycle.Size();
        batch.push_back(std::move(shared.Queue.front().Cycle));
        shared.Queue.pop_front();
      }
      shared.QueuedRecords -= taken;
      shared.Writing = true;
      if (shared.Dropping && shared.QueuedRecords <= shared.Settings.QueueRecords / 2) {
        shared.Dropping = false;
        report = shared.Name + ": the database caught up; " +
                 std::to_string(shared.DroppedSinceReport) + " cycles were dropped";
        shared.DroppedSinceReport = 0;
      }
      if (shared.Behind && shared.QueuedRecords < batchRecords / 4) {
        shared.Behind = false;
        ScheduleBehindThePorts(false);
      }
    }
    if (!report.empty()) shared.ReportLine("pollhost: " + report);

    std::optional<HostFailure> failure;
    const auto began = Clock::now();
    try {
      shared.Store->WriteCycles(batch);
    } catch (const HostFailure& caught) {
      failure = HostFailure::HostFault(std::string(caught.what()) +
                                       "; the run stops, the cycles written before are kept");
    } catch (...) {
      failure = HostFailure::HostFault(
          shared.Name + ": cannot write the database: " + DescribeCurrentException());
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - began).count();
    std::lock_guard<std::mutex> hold(shared.Mutex);
    shared.Writing = false;
    if (failure) {
      shared.Failed = *failure;
      shared.Store.reset();  // closed: what was committed stays
      shared.Queue.clear();
      shared.QueuedRecords = 0;
      shared.Written.notify_all();
      return;
    }
    BatchTally& tally = shared.Tally;
    ++tally.Commits;
    tally.LongestCommitSeconds = std::max(tally.LongestCommitSeconds, seconds);
    for (const CycleRecords& cycle : batch) {
      ++tally.Cycles;
      tally.Values += static_cast<long long>(cycle.Samples.size());
      tally.Failures += static_cast<long long>(cycle.Failures.size());
    }
    batch.clear();
    if (shared.Queue.empty()) shared.Settling = false;
    shared.Written.notify_all();
  }
}

BatchTally CycleBatchWriter::Settle() {
  Shared& shared = *shared_;
  std::unique_lock<std::mutex> hold(shared.Mutex);
  if (!shared.Queue.empty()) {
    shared.Settling = true;
    shared.Work.notify_one();
  }
  shared.Written.wait(
      hold, [&shared] { return shared.Failed || (shared.Queue.empty() && !shared.Writing); });
  return shared.Tally;
}

SinkQueue CycleBatchWriter::Queue() {
  Shared& shared = *shared_;
  std::lock_guard<std::mutex> hold(shared.Mutex);
  return {"database", static_cast<long long>(shared.QueuedRecords),
          shared.Tally.DroppedValues + shared.Tally.DroppedFailures};
}

void CycleBatchWriter::Finish(double endTime) {
  Shared& shared = *shared_;
  {
    std::lock_guard<std::mutex> hold(shared.Mutex);
    shared.Stopping = true;
  }
  shared.Work.notify_one();
  if (shared.Thread.joinable()) shared.Thread.join();
  // The thread is gone: the store is this thread's now.
  if (shared.Failed) throw *shared.Failed;
  std::unique_ptr<CycleStore> store = std::move(shared.Store);
  store->EndRun(endTime);
}
