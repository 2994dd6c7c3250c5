// StoredRunDatabase: the runs of a SQLite file that --db wrote (sample_database.h),
// read for `pollhost serve` through the StoredRuns interface (outputs/stored_runs.h).
//
// The file is opened read-only, its path never created (a file that is not there is
// refused) and no link at it followed; in SQLite's defensive mode with the schema
// untrusted and triggers and views off, as the writer does. It must hold pollhost's
// tables (runs, channels, samples, failures), or it is refused. Every value that reaches
// SQL is a bound parameter. Reading goes on while a pollhost writes the file (WAL).
// One connection, used by one thread at a time: the server serializes its calls.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "host/outputs/stored_runs.h"

struct sqlite3;

class StoredRunDatabase : public StoredRuns {
 public:
  // HostFailure (HostFault) "PATH: cannot read the database: REASON".
  static std::unique_ptr<StoredRunDatabase> Open(const std::string& path);
  ~StoredRunDatabase() override;
  StoredRunDatabase(const StoredRunDatabase&) = delete;
  StoredRunDatabase& operator=(const StoredRunDatabase&) = delete;

  std::string Name() const override { return path_; }
  std::vector<StoredRun> Runs() override;
  std::optional<StoredRun> Run(long long id) override;
  std::vector<OutputChannel> Channels(long long run) override;
  std::vector<StoredPoint> Series(long long run, int port, int key, double from, double to,
                                  int buckets) override;
  void Rows(long long run, const std::vector<std::pair<int, int>>& channels, double from, double to,
            const std::function<bool(const StoredRow&)>& row) override;

 private:
  StoredRunDatabase(std::string path, sqlite3* connection);
  std::vector<StoredRun> ReadRuns(const char* where, long long id);
  [[noreturn]] void Fail(const std::string& what) const;

  std::string path_;
  sqlite3* connection_;
  bool hasUnits_ = false;  // its channels have a unit column (files made before units do not)
  std::mutex mutex_;       // one statement at a time on the connection
};
