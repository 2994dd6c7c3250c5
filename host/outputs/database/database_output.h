// DatabaseOutput (--db FILE|URL): every delivered value and every reported failure kept
// in a database (SQLite's file: sample_database.h; a PostgreSQL server's:
// postgres_store.h), whole cycles in group commits.
//
// What it promises: it keeps every delivered value and every reported failure, each
// port's cycle whole or not at all; it drops unserved requests, cycle ends and the summary
// (the run's row records its end).
//
// What it keeps: a port's events are held until its DoRead has returned, then handed as
// one cycle to the database's own thread (cycle_batch_writer.h), which commits many
// cycles in one transaction, at least every 200 ms: a cycle is in the database whole or
// not at all, and a crash loses at most the last batch. Events held when the run ends
// without the cycle's end (DoRead raised an exception) are written at Finish.
//
// What it drops: nothing while the database keeps up on average. A database that falls
// behind by more than --db-queue values and failures (a disk that stalls, another
// writer holding the file) has whole cycles dropped, counted and reported: one line on
// the diagnostics stream when it begins and one when the database has caught up, the
// totals in the summary. The polling never waits for the database.
//
// A database server that is away (restarting, out of reach) is waited for while the
// polling goes on: its cycles queue up to --db-queue as above and are written in order
// when it is back, each once (cycle_batch_writer.h, postgres_store.h).
//
// A database that cannot be written (a full disk) throws HostFailure out of the next
// event and out of Finish, which ends the run: every batch committed before is kept.
// Later events are dropped without a word (the failure is reported once).
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>

#include "host/outputs/database/cycle_batch_writer.h"
#include "host/outputs/event_output.h"
#include "host/outputs/run_description.h"

class DatabaseOutput : public EventOutput {
 public:
  // Writes into `store` (opened, the run recorded); reports on itself to `diagnostics`.
  DatabaseOutput(std::unique_ptr<CycleStore> store, const BatchSettings& settings,
                 std::ostream& diagnostics);
  // Opens the SQLite file and records the run in it (see SampleDatabase::OpenForRun).
  static std::unique_ptr<DatabaseOutput> Open(const std::string& path, const RunDescription& run,
                                              const BatchSettings& settings,
                                              std::ostream& diagnostics);

  void Data(const EventRequest& request, const DeliveredData& data) override;
  void Failure(const EventRequest& request, double time, const FailureText& text) override;
  // Not kept: a request is left unserved when DoRead raised, which ends the run with its
  // reason, or while its port is offline, which the port events say.
  void Unserved(const EventRequest&, double, const std::string&) override {}
  void CycleEnded(int port, int cycle, int result) override;
  // Kept in port_events; a line lost ends its port's cycle, which goes to the database
  // with the event.
  void PortChanged(const PortChange& change) override;
  // Settles (below): what became of the cycles.
  void AddToSummary(RunSummary& summary) override { summary.Database = Settle(); }
  // Writes what is held and marks the run finished; closes.
  void Finish() override;
  void AddSinkQueues(std::vector<SinkQueue>& queues) override;

  // Returns once every cycle ended so far is committed: what became of them.
  DatabaseSummary Settle();

 private:
  void Keep(CycleRecords records);  // REQUIRES: mutex_ held

  const std::string name_;
  std::mutex mutex_;
  std::unique_ptr<CycleBatchWriter> writer_;  // guarded by mutex_; null once finished or failed
  std::map<int, CycleRecords> pending_;       // guarded by mutex_; by port, its running cycle
};
