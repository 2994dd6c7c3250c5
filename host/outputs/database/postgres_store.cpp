/*
 * Stores a run in PostgreSQL through libpq: opening records the run and its channels, WriteCycles
 * adds one batch per transaction, and EndRun sets the end time. The store's statements go through
 * Execute or Copy, and their errors meet in Fail, which either closes the connection and throws
 * CycleStoreAway or rolls back and throws HostFailure. A null connection_ makes the next write
 * connect again, while runId_, nextBatch_ and outcomeUnknown_ outlive the connection. After
 * CycleStoreAway from WriteCycles the caller must hand in the same batch again, because the lookup
 * goes by number and not by content.
 */
#include "host/outputs/database/postgres_store.h"

#include <libpq-fe.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>

#include "host/base/host_failure.h"
#include "host/outputs/database/postgres_copy.h"
#include "host/outputs/database/postgres_schema.h"
#include "host/outputs/json_format.h"

namespace {

// The advisory lock under which a gateway judges and makes the schema ("ADRV").
constexpr char SchemaLock[] = "1094996566";

// How much of a COPY's data goes to libpq at a time.
constexpr std::size_t CopyChunkBytes = 1 << 20;

// A time as to_timestamp() takes it: seconds since the Unix epoch, exactly.
std::string Seconds(double seconds) {
  char text[32];
  // 17 significant digits are enough to read the same double back; the longest such text, with
  // sign and exponent, fits the 32 bytes.
  std::snprintf(text, sizeof text, "%.17g", seconds);
  return text;
}

}  // namespace

std::string DefaultGatewayName() {
  // The buffer starts as zeros and gethostname is told of one byte less, so even a name cut short
  // ends in a NUL.
  char name[HOST_NAME_MAX + 1] = {};
  if (gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return "localhost";
  return name;
}

void PostgresStore::ResultDeleter::operator()(pg_result* result) const { PQclear(result); }

std::unique_ptr<PostgresStore> PostgresStore::OpenForRun(const PostgresTarget& target,
                                                         const RunDescription& run,
                                                         const std::string& gateway) {
  // The constructor is private, so make_unique cannot call it. From here on, any exception
  // destroys the store, which closes the connection, and the server then drops a transaction still
  // open.
  std::unique_ptr<PostgresStore> store(new PostgresStore(target));
  std::string reason;
  store->connection_ = ConnectPostgres(target, &reason);
  if (store->connection_ == nullptr) {
    throw HostFailure::HostFault(target.Text + ": cannot connect to the database: " + reason);
  }
  // Every failure while opening is the run's: a server that goes away now is not waited for.
  try {
    store->Execute("BEGIN", {}, PGRES_COMMAND_OK, "cannot open the database");
    // The lock lasts until the transaction ends, so it must come after BEGIN and before the
    // judgement. A second gateway waits here until the first has committed, and then finds the
    // tables instead of an empty database.
    store->Execute("SELECT pg_advisory_xact_lock($1)", {SchemaLock}, PGRES_TUPLES_OK,
                   "cannot open the database");
    PostgresJudgement judgement;
    if (!JudgePostgresSchema(store->connection_, &judgement)) {
      throw HostFailure::HostFault(target.Text + ": cannot open the database: " + judgement.Why);
    }
    if (judgement.Kind == PostgresJudgement::Refused) {
      store->Execute("ROLLBACK", {}, PGRES_COMMAND_OK, "cannot open the database");
      throw HostFailure::HostFault(target.Text + ": " + judgement.Why);
    }
    if (judgement.Kind == PostgresJudgement::Empty) {
      // Passes no parameters, so that Execute takes the PQexec path, which accepts the many
      // statements of this string.
      store->Execute(CreatePostgresSchemaSql, {}, PGRES_COMMAND_OK, "cannot create the database");
      store->Execute("INSERT INTO pollhost_schema (version) VALUES ($1)",
                     {std::to_string(PostgresSchemaVersion)}, PGRES_COMMAND_OK,
                     "cannot create the database");
    }
    Result inserted = store->Execute(
        "INSERT INTO runs (gateway, start_time, module_path, module_version, arguments) "
        "VALUES ($1, to_timestamp($2), $3, $4, $5) RETURNING run",
        {gateway, Seconds(run.StartTime), run.ModulePath, run.ModuleVersion,
         JsonStringArray(run.Arguments)},
        PGRES_TUPLES_OK, "cannot write the database");
    // The server chose the number; the channels below and later batches refer to the run by it.
    store->runId_ = std::atoll(PQgetvalue(inserted.get(), 0, 0));
    // A checked table has each key once per port; otherwise its first row names the key.
    for (const OutputChannel& channel : run.Channels) {
      store->Execute(
          "INSERT INTO channels (run, port, key, name, device, code, channel, unit) "
          "VALUES ($1, $2, $3, $4, $5, $6, $7, $8) ON CONFLICT DO NOTHING",
          {std::to_string(store->runId_), std::to_string(channel.Port), std::to_string(channel.Key),
           channel.Name, std::to_string(channel.Device), std::to_string(channel.Code),
           std::to_string(channel.Channel), channel.Unit},
          PGRES_COMMAND_OK, "cannot write the database");
    }
    store->Execute("COMMIT", {}, PGRES_COMMAND_OK, "cannot write the database");
  } catch (const CycleStoreAway& away) {
    throw HostFailure::HostFault(target.Text + ": cannot open the database: " + away.what());
  }
  return store;
}

PostgresStore::~PostgresStore() { Disconnect(); }

// Resetting the pointer makes a second call harmless, as when the destructor runs after Fail has
// already disconnected.
void PostgresStore::Disconnect() {
  if (connection_ != nullptr) PQfinish(connection_);
  connection_ = nullptr;
}

void PostgresStore::Reconnect() {
  // Does not test whether the connection still works: a dead one is noticed by the next statement,
  // whose Fail closes it.
  if (connection_ != nullptr) return;
  std::string reason;
  connection_ = ConnectPostgres(target_, &reason);
  if (connection_ == nullptr) throw CycleStoreAway(reason);
}

PostgresStore::Result PostgresStore::Execute(const char* sql,
                                             const std::vector<std::string>& parameters,
                                             int expected, const char* what) {
  std::vector<const char*> values;
  // The pointers refer to the caller's strings, which outlive the call. Types are left to the
  // server, which infers them from the statement, so "7" becomes a bigint where the column is one.
  for (const std::string& parameter : parameters) values.push_back(parameter.c_str());
  Result result(parameters.empty() ? PQexec(connection_, sql)
                                   : PQexecParams(connection_, sql, static_cast<int>(values.size()),
                                                  nullptr, values.data(), nullptr, nullptr, 0));
  if (PQresultStatus(result.get()) != expected) Fail(result.get(), what);
  return result;
}

void PostgresStore::Fail(const pg_result* result, const char* what) {
  // The reason must be fetched first: Disconnect frees the connection, and a ROLLBACK replaces its
  // last error message. The result may be null, as when sending COPY data fails.
  const std::string reason = PostgresReason(connection_, result);
  if (PostgresAway(connection_, result)) {
    Disconnect();  // a new connection next time, also after a refusal for a while
    throw CycleStoreAway(reason);
  }
  // Refused for good: the transaction, if one is open, is given up.
  PQclear(PQexec(connection_, "ROLLBACK"));
  throw HostFailure::HostFault(target_.Text + ": " + what + ": " + reason);
}

// Needs a complete stream, header and trailer included, and an open transaction, so that a failure
// leaves none of the batch's rows behind.
void PostgresStore::Copy(const char* sql, const std::string& data) {
  Result started(PQexec(connection_, sql));
  if (PQresultStatus(started.get()) != PGRES_COPY_IN)
    Fail(started.get(), "cannot write the database");
  // Chunks need not end at a row: 2.5 MiB goes out as 1, 1 and 0.5 MiB. The limit also keeps each
  // length within an int.
  for (std::size_t at = 0; at < data.size(); at += CopyChunkBytes) {
    const std::size_t length = std::min(CopyChunkBytes, data.size() - at);
    if (PQputCopyData(connection_, data.data() + at, static_cast<int>(length)) != 1)
      Fail(nullptr, "cannot write the database");
  }
  if (PQputCopyEnd(connection_, nullptr) != 1) Fail(nullptr, "cannot write the database");
  // The server's verdict on the rows arrives only here, after all data has been sent.
  Result ended(PQgetResult(connection_));
  // The COPY's own result, then the null that ends its results.
  while (PGresult* more = PQgetResult(connection_)) PQclear(more);
  // Checked after the loop, because libpq takes no new command, not even Fail's ROLLBACK, until
  // the results have been read to the null.
  if (PQresultStatus(ended.get()) != PGRES_COMMAND_OK)
    Fail(ended.get(), "cannot write the database");
}

bool PostgresStore::BatchCommitted() {
  Result found = Execute("SELECT 1 FROM pollhost_batches WHERE run = $1 AND batch = $2",
                         {std::to_string(runId_), std::to_string(nextBatch_)}, PGRES_TUPLES_OK,
                         "cannot read the database");
  return PQntuples(found.get()) > 0;
}

void PostgresStore::WriteCycles(const std::vector<CycleRecords>& cycles) {
  Reconnect();
  // Suppose batch 5 lost its connection during COMMIT. If its number is found, the rows are
  // already stored, so the counter moves to 6 and nothing is sent; if not, the batch goes out
  // again as 5.
  if (outcomeUnknown_) {
    const bool committed = BatchCommitted();
    // Cleared only once the lookup has answered. If BatchCommitted throws, the flag stays set and
    // the next call asks again.
    outcomeUnknown_ = false;
    if (committed) {
      ++nextBatch_;
      return;
    }
  }
  // From BEGIN on, a connection lost may have lost the COMMIT's answer, not the commit.
  outcomeUnknown_ = true;
  Execute("BEGIN", {}, PGRES_COMMAND_OK, "cannot write the database");
  // Each table's rows in one COPY, when the batch has any: `append` adds them to data_
  // and says how many it added.
  auto copy = [this](const char* sql, const auto& append) {
    // Clearing keeps the capacity for the next table. The append callback must run between header
    // and trailer, since it writes to the same data_.
    data_.clear();
    AppendCopyHeader(&data_);
    const std::size_t rows = append();
    AppendCopyTrailer(&data_);
    if (rows > 0) Copy(sql, data_);
  };
  // By port and key, so that both indexes take them leaf by leaf.
  OrderSamplesByKey(cycles, &samples_);
  copy(
      "COPY samples (run, port, key, time, value, device, code, channel, raw) FROM STDIN "
      "WITH (FORMAT binary)",
      [this] {
        for (const SampleRecord* sample : samples_) AppendSampleRow(&data_, runId_, *sample);
        return samples_.size();
      });
  copy("COPY failures (run, port, key, time, text, meaning) FROM STDIN WITH (FORMAT binary)",
       [this, &cycles] {
         std::size_t rows = 0;
         for (const CycleRecords& records : cycles) {
           for (const FailureRecord& failure : records.Failures)
             AppendFailureRow(&data_, runId_, failure);
           rows += records.Failures.size();
         }
         return rows;
       });
  copy(
      "COPY port_events (run, port, time, status, reason, offline_seconds) FROM STDIN "
      "WITH (FORMAT binary)",
      [this, &cycles] {
        std::size_t rows = 0;
        for (const CycleRecords& records : cycles) {
          for (const PortChange& change : records.PortEvents)
            AppendPortEventRow(&data_, runId_, change);
          rows += records.PortEvents.size();
        }
        return rows;
      });
  // Part of the same transaction as the rows, so the number is there exactly when they are. The
  // primary key on (run, batch) would refuse a number used twice.
  Execute("INSERT INTO pollhost_batches (run, batch) VALUES ($1, $2)",
          {std::to_string(runId_), std::to_string(nextBatch_)}, PGRES_COMMAND_OK,
          "cannot write the database");
  Execute("COMMIT", {}, PGRES_COMMAND_OK, "cannot write the database");
  // Reached only when the server has confirmed the COMMIT; an exception earlier leaves the flag
  // set and the number unchanged.
  outcomeUnknown_ = false;
  ++nextBatch_;
}

void PostgresStore::EndRun(double endTime) {
  Reconnect();
  // A single statement that commits by itself. Running it again with the same time changes
  // nothing, so it needs no lookup after a lost connection.
  Execute("UPDATE runs SET end_time = to_timestamp($1) WHERE run = $2",
          {Seconds(endTime), std::to_string(runId_)}, PGRES_COMMAND_OK,
          "cannot write the database");
}
