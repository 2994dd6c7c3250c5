// SampleDatabase: the SQLite file --db keeps runs in, one writer at a time.
//
// Schema version 2 (PRAGMA user_version; PRAGMA application_id holds 0x41445256, "ADRV",
// so that a file of another program is told from ours):
//   runs      (run, start_time, end_time, module_path, module_version, arguments)
//   channels  (run, port, key, name, device, code, channel)      one row per table row
//   samples   (run, port, key, time, value, device, code, channel)  one row per value
//   failures  (run, port, key, time, text)                  one row per reported failure
//   port_events (run, port, time, status, reason, offline_seconds)
//             one row per line lost ('lost', with the reason) or back ('back', with the
//             seconds it was offline); version 2 added it, and a file of version 1 gets
//             it when a run is added
// Times are seconds since the Unix epoch (UTC) as REAL, the value exactly as delivered
// (a value that is not a number is NULL); texts are UTF-8; arguments is a JSON array of
// strings; a failure that names no request has a NULL key; end_time stays NULL for a run
// that did not finish (stopped hard, or its database became unwritable). Samples and
// failures are indexed by (port, key, time), for one channel over time across runs.
//
// Opening a file with no tables makes it ours; a file of ours gets a new run and keeps
// the old ones; a file of a newer schema, or of another program, is refused unchanged.
// The file is in write-ahead-log mode, so that readers (the sqlite3 shell) can query it
// while pollhost writes; synchronous=NORMAL: a commit survives pollhost being killed,
// the last commits before a power loss may not.
//
// Every value that reaches SQL is a bound parameter; no statement is built from text.
// Not thread-safe: the caller keeps to one thread at a time.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/outputs/event_output.h"
#include "host/outputs/run_description.h"

struct sqlite3;
struct sqlite3_stmt;

struct SampleRecord {
  int Port = 0;
  int Key = 0;
  double Time = 0;
  DeliveredValue Value;
};

struct FailureRecord {
  int Port = 0;
  std::optional<int> Key;  // the request the failure belongs to, when known
  double Time = 0;
  std::string Utf8Text;
};

// What one cycle of one port adds: written in one transaction.
struct CycleRecords {
  std::vector<SampleRecord> Samples;
  std::vector<FailureRecord> Failures;
  bool Empty() const { return Samples.empty() && Failures.empty(); }
};

class SampleDatabase {
 public:
  static constexpr int SchemaVersion = 2;

  // Opens `path` (creating it if need be) and records a new run with its channels.
  // HostFailure (HostFault) naming the file: one that cannot be opened or written (with
  // SQLite's and the system's reason), one that is not pollhost's, one of a newer schema.
  static std::unique_ptr<SampleDatabase> OpenForRun(const std::string& path,
                                                    const RunDescription& run);
  ~SampleDatabase();  // closes; what was committed stays
  SampleDatabase(const SampleDatabase&) = delete;
  SampleDatabase& operator=(const SampleDatabase&) = delete;

  long long RunId() const { return runId_; }
  // Adds the records in one transaction: all of them or, with HostFailure (a full disk),
  // none.
  void Write(const CycleRecords& records);
  // Adds a port event in a transaction of its own. HostFailure as Write.
  void WritePortEvent(const PortChange& change);
  // Marks the run finished at `endTime`. HostFailure when it cannot be written.
  void EndRun(double endTime);

 private:
  SampleDatabase(std::string path, sqlite3* connection);
  void CheckAndCreateSchema();
  void InsertRun(const RunDescription& run);
  void PrepareStatements();
  // HostFailure "PATH: <what>: <reason>", the reason taken from the connection.
  [[noreturn]] void Fail(const std::string& what);
  void Execute(const char* sql, const char* what);
  void RollBackIfOpen();

  std::string path_;
  sqlite3* connection_;
  long long runId_ = 0;
  sqlite3_stmt* insertSample_ = nullptr;
  sqlite3_stmt* insertFailure_ = nullptr;
  sqlite3_stmt* insertPortEvent_ = nullptr;
};
