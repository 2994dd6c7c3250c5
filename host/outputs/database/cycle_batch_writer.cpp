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
  bool Behind = false;      // the thread runs as an ordinary thread until it has caught up
  bool Dropping = false;    // drops have begun and the queue has not emptied to half since
  bool Away = false;        // the batch taken waits for a database that is away
  bool Abandoning = false;  // the writer is being destroyed: a database away is not waited for
  // The batch taken, while it is being written.
  long long HeldCycles = 0;
  long long HeldValues = 0;
  long long HeldFailures = 0;
  long long DroppedSinceReport = 0;
  bool Abandoned = false;  // the thread gave up on a database away at the end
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
    shared_->Abandoning = true;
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
      shared.HeldCycles = static_cast<long long>(batch.size());
      shared.HeldValues = shared.HeldFailures = 0;
      for (const CycleRecords& cycle : batch) {
        shared.HeldValues += static_cast<long long>(cycle.Samples.size());
        shared.HeldFailures += static_cast<long long>(cycle.Failures.size());
      }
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

    const auto began = Clock::now();
    bool abandoned = false;
    std::optional<HostFailure> failure = WriteBatch(batch, &abandoned);
    const double seconds = std::chrono::duration<double>(Clock::now() - began).count();
    std::unique_lock<std::mutex> hold(shared.Mutex);
    shared.Writing = false;
    shared.HeldCycles = shared.HeldValues = shared.HeldFailures = 0;
    if (abandoned) {
      // The run ends with the database away: what waits stays unwritten, and is said.
      long long cycles = static_cast<long long>(batch.size());
      long long values = 0;
      long long failures = 0;
      auto count = [&values, &failures](const CycleRecords& cycle) {
        values += static_cast<long long>(cycle.Samples.size());
        failures += static_cast<long long>(cycle.Failures.size());
      };
      for (const CycleRecords& cycle : batch) count(cycle);
      for (const Waiting& waiting : shared.Queue) count(waiting.Cycle);
      cycles += static_cast<long long>(shared.Queue.size());
      shared.Queue.clear();
      shared.QueuedRecords = 0;
      shared.Abandoned = true;
      shared.Written.notify_all();
      const bool quiet = shared.Abandoning;
      hold.unlock();
      if (!quiet) {
        shared.ReportLine("pollhost: " + shared.Name +
                          ": the database is still away: " + std::to_string(cycles) + " cycles (" +
                          std::to_string(values) + " values, " + std::to_string(failures) +
                          " failures) are not written, and the run's end is not recorded");
      }
      return;
    }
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

std::optional<HostFailure> CycleBatchWriter::WriteBatch(const std::vector<CycleRecords>& batch,
                                                        bool* abandoned) {
  Shared& shared = *shared_;
  std::chrono::milliseconds retry = shared.Settings.FirstRetry;
  bool lastTry = false;
  Clock::time_point awaySince;
  while (true) {
    std::string away;
    try {
      shared.Store->WriteCycles(batch);
    } catch (const CycleStoreAway& caught) {
      away = caught.what();
    } catch (const HostFailure& caught) {
      return HostFailure::HostFault(std::string(caught.what()) +
                                    "; the run stops, the cycles written before are kept");
    } catch (...) {
      return HostFailure::HostFault(shared.Name +
                                    ": cannot write the database: " + DescribeCurrentException());
    }
    std::unique_lock<std::mutex> hold(shared.Mutex);
    if (away.empty()) {
      if (shared.Away) {
        shared.Away = false;
        const double seconds = std::chrono::duration<double>(Clock::now() - awaySince).count();
        hold.unlock();
        shared.ReportLine("pollhost: " + shared.Name + ": the database is back after " +
                          std::to_string(static_cast<long long>(seconds + 0.5)) +
                          " s; what waited is written in order");
      }
      return std::nullopt;
    }
    if (lastTry || shared.Abandoning) {
      *abandoned = true;
      return std::nullopt;
    }
    if (!shared.Away) {
      shared.Away = true;
      awaySince = Clock::now();
      ++shared.Tally.Outages;
      shared.Written.notify_all();  // a Settle waiting starts counting its AwayWait
      hold.unlock();
      shared.ReportLine("pollhost: " + shared.Name + ": the database is away (" + away +
                        "); cycles wait in the queue and are written when it is back");
      hold.lock();
    }
    // Waits out the retry, or until the run ends: then one more try, at once.
    const Clock::time_point retryAt = Clock::now() + retry;
    shared.Work.wait_until(hold, retryAt, [&shared] { return shared.Stopping; });
    if (shared.Stopping) lastTry = true;
    retry = std::min(retry * 2, shared.Settings.LongestRetry);
  }
}

BatchTally CycleBatchWriter::Settle() {
  Shared& shared = *shared_;
  std::unique_lock<std::mutex> hold(shared.Mutex);
  if (!shared.Queue.empty()) {
    shared.Settling = true;
    shared.Work.notify_one();
  }
  const Clock::time_point giveUp = Clock::now() + shared.Settings.AwayWait;
  while (!(shared.Failed || shared.Abandoned || (shared.Queue.empty() && !shared.Writing))) {
    if (!shared.Away) {
      shared.Written.wait(hold);
    } else if (shared.Written.wait_until(hold, giveUp) == std::cv_status::timeout) {
      break;  // away for longer than the run's end waits
    }
  }
  BatchTally tally = shared.Tally;
  tally.QueuedCycles = shared.HeldCycles + static_cast<long long>(shared.Queue.size());
  tally.QueuedValues = shared.HeldValues;
  tally.QueuedFailures = shared.HeldFailures;
  for (const Waiting& waiting : shared.Queue) {
    tally.QueuedValues += static_cast<long long>(waiting.Cycle.Samples.size());
    tally.QueuedFailures += static_cast<long long>(waiting.Cycle.Failures.size());
  }
  return tally;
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
  if (shared.Abandoned) return;  // said already; the run stays without its end
  try {
    store->EndRun(endTime);
  } catch (const CycleStoreAway& away) {
    shared.ReportLine("pollhost: " + shared.Name + ": the database is away (" + away.what() +
                      "); every cycle is written, the run's end is not recorded");
  }
}
