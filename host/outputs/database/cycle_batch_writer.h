// CycleBatchWriter: the thread of a database sink, which keeps whole cycles in group
// commits, so that a database never slows the polling while it keeps up on average. It
// stands in front of any CycleStore (SQLite's file; a database server alike).
//
// What it keeps: every cycle handed to it (Add), whole and in the order handed over. Its
// thread takes what waits into one transaction (a batch) once BatchRecords records wait
// or the oldest has waited Interval, whichever comes first, so that one commit holds
// many cycles: a cycle is in the database whole or not at all, and a crash loses what
// waits and the batch being written, at most an Interval of the polling while the
// database keeps up.
//
// What it drops: a cycle that finds QueueRecords records (values and failures) waiting
// is dropped whole, never a part of one. Drops are counted (cycles, values, failures)
// and said in one line through `report` when they begin and in one when the queue has
// emptied to half again; the summary has the totals. Add never waits for the database.
//
// When its database is away (a server restarting or out of reach: the store throws
// CycleStoreAway): the batch taken is kept and given to the store again, after 0.1 s,
// then twice as long each time up to 5 s, until it is written; meanwhile cycles queue as
// ever, up to QueueRecords, and are written in order once the database is back. One line
// says when the database went away and one when it is back; the tally counts the
// outages. At the end of the run Settle waits up to AwayWait for a database that is
// away; what is then still held is in the tally as queued, and Finish tries once more
// and says in one line what it could not write.
//
// When its database fails (a full disk, a statement refused): the failure is kept, thrown
// out of every later Add and out of Finish, and nothing more is written; what was
// committed before stays. What waited then is lost with the run, which stops on the
// failure.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/base/host_failure.h"
#include "host/outputs/database/cycle_records.h"
#include "host/outputs/event_output.h"

// Records (values and failures) a database sink holds for its database by default
// (--db-queue): a few seconds of 16 busy ports, minutes of a real plant's lines.
constexpr long long DefaultDatabaseQueueRecords = 1000000;

struct BatchSettings {
  std::size_t QueueRecords = DefaultDatabaseQueueRecords;
  // Large enough that a batch adds many rows to each page of the index by key and time
  // it touches (a commit writes every page it touched whole).
  std::size_t BatchRecords = 100000;
  std::chrono::milliseconds Interval{200};
  // How long a batch waits before it is given again to a database that is away, at first
  // and at most (doubled in between).
  std::chrono::milliseconds FirstRetry{100};
  std::chrono::milliseconds LongestRetry{5000};
  // How long Settle waits for a database that is away before it says what is queued.
  std::chrono::milliseconds AwayWait{5000};
};

// What became of the cycles handed over so far.
struct BatchTally {
  long long Cycles = 0;  // committed
  long long Values = 0;
  long long Failures = 0;
  long long Commits = 0;
  double LongestCommitSeconds = 0;
  long long DroppedCycles = 0;  // from a full queue
  long long DroppedValues = 0;
  long long DroppedFailures = 0;
  long long Outages = 0;  // times the database went away
  // Held for a database that is away (or still being written) when the tally was taken.
  long long QueuedCycles = 0;
  long long QueuedValues = 0;
  long long QueuedFailures = 0;
};

class CycleBatchWriter {
 public:
  using Report = std::function<void(const std::string& line)>;

  // Starts the thread, which owns `store` from now on. HostFailure (HostFault) when it
  // cannot be started.
  CycleBatchWriter(std::unique_ptr<CycleStore> store, const BatchSettings& settings, Report report);
  ~CycleBatchWriter();  // stops the thread; what waits is not written, the run not ended
  CycleBatchWriter(const CycleBatchWriter&) = delete;
  CycleBatchWriter& operator=(const CycleBatchWriter&) = delete;

  // Queues a whole cycle, or drops it when the queue is full (false). Never waits for the
  // database. HostFailure once the database has failed.
  bool Add(CycleRecords cycle);
  // Returns once everything added so far is committed (or the database has failed, or
  // has been away for AwayWait): what became of it.
  BatchTally Settle();
  // What waits for the database now (values and failures) and what was dropped so far,
  // without waiting for anything.
  SinkQueue Queue();
  // Writes what waits, stops the thread and marks the run finished at `endTime`; closes
  // the database. HostFailure when the database failed, then or before (the run is then
  // not marked finished). A database still away gets one more try; what it does not
  // take is said through `report`. Called once.
  void Finish(double endTime);

 private:
  struct Shared;
  void WriteBatches();  // the thread
  // Gives `batch` to the store until it is written, the database fails (the failure is
  // returned) or the writer gives up on a database that is away (`abandoned` set).
  std::optional<HostFailure> WriteBatch(const std::vector<CycleRecords>& batch, bool* abandoned);

  std::unique_ptr<Shared> shared_;
};
