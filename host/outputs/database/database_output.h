// DatabaseOutput (--db FILE): every delivered value and every reported failure kept in
// a SQLite database (its tables: sample_database.h), one transaction per cycle of a
// port.
//
// What it promises: it keeps every delivered value and every reported failure, each
// port's cycle whole or not at all; it drops unserved requests, cycle ends and the summary
// (the run's row records its end). Its target is a file beside the run: a database that
// cannot be written is no place to wait for, so the run ends on it, with every cycle
// committed before kept.
//
// Ports run their cycles on threads of their own; a port's events are held until its
// DoRead has returned, then written together under the one lock of the one connection,
// so that a cycle is in the database whole or not at all. Events held when the run ends
// without the cycle's end (DoRead raised an exception) are written at Finish.
//
// A database that cannot be written (a full disk) throws HostFailure out of the event
// that found it, which ends the run: the failing cycle is not kept, every one committed
// before is. Later events are dropped without a word (the failure is reported once).
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "host/outputs/database/sample_database.h"
#include "host/outputs/event_output.h"
#include "host/outputs/run_description.h"

class DatabaseOutput : public EventOutput {
 public:
  // Opens the database and records the run in it (see SampleDatabase::OpenForRun).
  static std::unique_ptr<DatabaseOutput> Open(const std::string& path, const RunDescription& run);

  void Data(const EventRequest& request, const DeliveredData& data) override;
  void Failure(const EventRequest& request, double time, const FailureText& text) override;
  // Not kept: a request is left unserved when DoRead raised, which ends the run with its
  // reason, or while its port is offline, which the port events say.
  void Unserved(const EventRequest&, double, const std::string&) override {}
  void CycleEnded(int port, int cycle, int result) override;
  // Kept in port_events; a line lost ends its port's cycle, whose events are written first.
  void PortChanged(const PortChange& change) override;
  // Writes what is held and marks the run finished; closes.
  void Finish() override;

 private:
  explicit DatabaseOutput(std::unique_ptr<SampleDatabase> database)
      : database_(std::move(database)) {}
  // REQUIRES: mutex_ held. Drops the database once it has failed.
  void Write(const CycleRecords& records);

  std::mutex mutex_;
  std::unique_ptr<SampleDatabase> database_;  // guarded by mutex_; null once finished or failed
  std::map<int, CycleRecords> pending_;       // guarded by mutex_; by port, its running cycle
};
