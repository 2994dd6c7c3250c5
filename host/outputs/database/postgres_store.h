// PostgresStore: the PostgreSQL database --db names (database_target.h), as the store of
// the batch writer (cycle_batch_writer.h), so that several gateways keep their runs in
// one database that the plant's tools read. Its tables: postgres_schema.h.
//
// Opening connects (postgres_connection.h), judges the database completely and, in one
// transaction under an advisory lock (so that gateways starting at once on an empty
// database do not both make the schema), makes the schema where there is none and
// records the run: a database that is not ours, or of a newer schema, is refused with the
// reason and nothing in it changed. The first connection must succeed: a wrong password,
// a server that is not there, are the run's failure before anything is polled.
//
// A batch is one transaction: COPY of its samples, failures and port events in binary
// form (postgres_copy.h), and its number in pollhost_batches, which the same commit
// makes durable. When the connection is lost (the server stopped or restarted, the
// network gone) the store says it is away (CycleStoreAway); given the batch again, it
// connects anew and first looks its number up: a batch whose commit went through before
// the connection broke is not sent twice, one that did not is sent again. A statement the
// server refuses for good (a permission, a constraint) is the run's failure (HostFailure).
//
// Not thread-safe: one thread at a time (the batch writer's).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "host/outputs/database/cycle_records.h"
#include "host/outputs/database/postgres_connection.h"
#include "host/outputs/run_description.h"

struct pg_conn;

// The name of this machine, as runs.gateway holds it unless --db-gateway says otherwise.
std::string DefaultGatewayName();

class PostgresStore : public CycleStore {
 public:
  // Connects, checks and records the run (above). HostFailure (HostFault) naming the
  // database: "TEXT: cannot connect to the database: REASON", "TEXT: REASON" for one
  // refused.
  static std::unique_ptr<PostgresStore> OpenForRun(const PostgresTarget& target,
                                                   const RunDescription& run,
                                                   const std::string& gateway);
  ~PostgresStore() override;
  PostgresStore(const PostgresStore&) = delete;
  PostgresStore& operator=(const PostgresStore&) = delete;

  long long RunId() const { return runId_; }
  void WriteCycles(const std::vector<CycleRecords>& cycles) override;
  void EndRun(double endTime) override;
  std::string Name() const override { return target_.Text; }

 private:
  explicit PostgresStore(PostgresTarget target) : target_(std::move(target)) {}
  // Connects when not connected; CycleStoreAway when it cannot.
  void Reconnect();
  // Whether the batch numbered nextBatch_ is committed (after a lost connection).
  bool BatchCommitted();
  // Runs `sql` with text parameters; the result when it has the status `expected`.
  // Otherwise CycleStoreAway or HostFailure "TEXT: <what>: REASON", after closing a
  // broken connection.
  struct ResultDeleter {
    void operator()(struct pg_result* result) const;
  };
  using Result = std::unique_ptr<struct pg_result, ResultDeleter>;
  Result Execute(const char* sql, const std::vector<std::string>& parameters, int expected,
                 const char* what);
  void Copy(const char* sql, const std::string& data);
  [[noreturn]] void Fail(const struct pg_result* result, const char* what);
  void Disconnect();

  PostgresTarget target_;
  pg_conn* connection_ = nullptr;
  long long runId_ = 0;
  long long nextBatch_ = 1;
  bool outcomeUnknown_ = false;  // a batch was cut off: look it up before sending it again
  std::string data_;             // a COPY's rows (kept storage)
  std::vector<const SampleRecord*> samples_;  // a batch's, in the order sent (kept storage)
};
