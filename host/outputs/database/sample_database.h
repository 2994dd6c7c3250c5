// SampleDatabase: the SQLite file --db keeps runs in (its tables: sample_schema.h), one
// writer at a time.
//
// Times are seconds since the Unix epoch (UTC) as REAL, the value exactly as delivered
// (a value that is not a number is NULL); texts are UTF-8; arguments is a JSON array of
// strings; a failure that names no request has a NULL key; end_time stays NULL for a run
// that did not finish (stopped hard, or its database became unwritable).
//
// Opening claims the file first (database_file.h: no link followed, a new file made 0640,
// the real reason for what cannot be used), then judges it completely before anything is
// written to it (sample_schema.h): a file with no tables is made ours; a file of ours
// gets a new run and keeps the old ones; anything else is refused, byte for byte as it
// was. The connection runs in SQLite's defensive mode, with the schema untrusted
// (trusted_schema off) and triggers and views switched off, so that nothing a file
// brings runs inside pollhost. The file is in write-ahead-log mode, so that readers (the
// sqlite3 shell) can query it while pollhost writes; synchronous=NORMAL: a commit
// survives pollhost being killed, the last commits before a power loss may not.
//
// Every value that reaches SQL is a bound parameter; no statement is built from outside
// text (the many-row insert is made from a fixed count of rows), and the inserts are
// prepared once. A batch's samples go in by blocks of rows, one statement per block.
// Not thread-safe: one thread at a time.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "host/outputs/database/cycle_records.h"
#include "host/outputs/database/database_file.h"
#include "host/outputs/run_description.h"

struct sqlite3;
struct sqlite3_stmt;

class SampleDatabase : public CycleStore {
 public:
  // Opens `path` (creating it if need be) and records a new run with its channels.
  // HostFailure naming the file: BadUse for an empty name or a directory; HostFault for
  // one that cannot be opened or written (with SQLite's and the system's reason), one
  // that is not pollhost's, one of a newer schema, one with triggers or views.
  static std::unique_ptr<SampleDatabase> OpenForRun(const std::string& path,
                                                    const RunDescription& run);
  ~SampleDatabase() override;  // closes; what was committed stays
  SampleDatabase(const SampleDatabase&) = delete;
  SampleDatabase& operator=(const SampleDatabase&) = delete;

  long long RunId() const { return runId_; }
  void WriteCycles(const std::vector<CycleRecords>& cycles) override;
  // Adds one cycle's records in a transaction of their own.
  void Write(const CycleRecords& records) { WriteCycles({records}); }
  void EndRun(double endTime) override;
  std::string Name() const override { return path_; }

 private:
  SampleDatabase(std::string path, sqlite3* connection);
  // A connection to the claimed file, `access` SQLITE_OPEN_READONLY or _READWRITE, in
  // defensive mode.
  static std::unique_ptr<SampleDatabase> Open(const ClaimedDatabaseFile& claimed, int access);
  // Refuses a file that is not ours (HostFailure); makes the schema in an empty one when
  // `createIfEmpty`.
  void JudgeSchema(bool createIfEmpty);
  void InsertRun(const RunDescription& run);
  void PrepareStatements();
  // HostFailure "PATH: <what>: <reason>", the reason taken from the connection.
  [[noreturn]] void Fail(const std::string& what);
  void Execute(const char* sql, const char* what);
  void RollBackIfOpen();

  std::string path_;
  sqlite3* connection_;
  long long runId_ = 0;
  sqlite3_stmt* insertSample_ = nullptr;   // one row
  sqlite3_stmt* insertSamples_ = nullptr;  // a block of rows
  sqlite3_stmt* insertFailure_ = nullptr;
  sqlite3_stmt* insertPortEvent_ = nullptr;
  std::vector<const SampleRecord*> samples_;  // a batch's, in the order written (kept storage)
};
