#include "host/outputs/database/sample_database.h"

#include <sqlite3.h>

#include <cmath>
#include <cstring>

#include "host/base/host_failure.h"
#include "host/outputs/json_format.h"

namespace {

constexpr long long ApplicationId = 0x41445256;  // "ADRV"
// How long a write waits while another writer (a second pollhost on the same file, a
// person in the sqlite3 shell) holds the file.
constexpr int BusyTimeoutMilliseconds = 5000;

const char CreateSchemaSql[] = R"sql(
CREATE TABLE runs (
  run INTEGER PRIMARY KEY,
  start_time REAL NOT NULL,
  end_time REAL,
  module_path TEXT NOT NULL,
  module_version TEXT NOT NULL,
  arguments TEXT NOT NULL
);
CREATE TABLE channels (
  run INTEGER NOT NULL REFERENCES runs (run),
  port INTEGER NOT NULL,
  key INTEGER NOT NULL,
  name TEXT NOT NULL,
  device INTEGER NOT NULL,
  code INTEGER NOT NULL,
  channel INTEGER NOT NULL,
  PRIMARY KEY (run, port, key)
);
CREATE TABLE samples (
  run INTEGER NOT NULL REFERENCES runs (run),
  port INTEGER NOT NULL,
  key INTEGER NOT NULL,
  time REAL NOT NULL,
  value REAL,
  device INTEGER NOT NULL,
  code INTEGER NOT NULL,
  channel INTEGER NOT NULL
);
CREATE INDEX samples_by_key_and_time ON samples (port, key, time);
CREATE TABLE failures (
  run INTEGER NOT NULL REFERENCES runs (run),
  port INTEGER NOT NULL,
  key INTEGER,
  time REAL NOT NULL,
  text TEXT NOT NULL
);
CREATE INDEX failures_by_key_and_time ON failures (port, key, time);
)sql";

// What version 2 added to version 1.
const char CreatePortEventsSql[] = R"sql(
CREATE TABLE port_events (
  run INTEGER NOT NULL REFERENCES runs (run),
  port INTEGER NOT NULL,
  time REAL NOT NULL,
  status TEXT NOT NULL,
  reason TEXT,
  offline_seconds REAL
);
)sql";

// SQLite's words, and the system's where a file operation failed (a full disk, a
// missing directory): "database or disk is full (No space left on device)".
std::string ReasonOf(sqlite3* connection) {
  if (connection == nullptr) return "out of memory";
  std::string reason = sqlite3_errmsg(connection);
  int primary = sqlite3_errcode(connection) & 0xFF;
  int system = sqlite3_system_errno(connection);
  if (system != 0 && (primary == SQLITE_CANTOPEN || primary == SQLITE_IOERR ||
                      primary == SQLITE_FULL || primary == SQLITE_READONLY)) {
    reason += std::string(" (") + std::strerror(system) + ")";
  }
  return reason;
}

std::string ArgumentsAsJson(const std::vector<std::string>& arguments) {
  std::string json = "[";
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    if (i > 0) json += ',';
    AppendJsonString(&json, arguments[i]);
  }
  return json + "]";
}

void BindText(sqlite3_stmt* statement, int index, const std::string& text) {
  sqlite3_bind_text(statement, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

// NaN has no REAL form in SQLite: it is stored as NULL.
void BindValue(sqlite3_stmt* statement, int index, double value) {
  if (std::isnan(value)) {
    sqlite3_bind_null(statement, index);
  } else {
    sqlite3_bind_double(statement, index, value);
  }
}

}  // namespace

SampleDatabase::SampleDatabase(std::string path, sqlite3* connection)
    : path_(std::move(path)), connection_(connection) {}

SampleDatabase::~SampleDatabase() {
  sqlite3_finalize(insertSample_);
  sqlite3_finalize(insertFailure_);
  sqlite3_finalize(insertPortEvent_);
  sqlite3_close_v2(connection_);
}

std::unique_ptr<SampleDatabase> SampleDatabase::OpenForRun(const std::string& path,
                                                           const RunDescription& run) {
  sqlite3* connection = nullptr;
  if (sqlite3_open_v2(path.c_str(), &connection, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                      nullptr) != SQLITE_OK) {
    std::string reason = ReasonOf(connection);
    sqlite3_close_v2(connection);
    throw HostFailure::HostFault(path + ": cannot open the database: " + reason);
  }
  std::unique_ptr<SampleDatabase> database(new SampleDatabase(path, connection));
  sqlite3_extended_result_codes(connection, 1);
  sqlite3_busy_timeout(connection, BusyTimeoutMilliseconds);
  // The file is judged and the run recorded in one write transaction, so that two
  // pollhosts starting on one new file do not both create the schema.
  database->Execute("BEGIN IMMEDIATE", "cannot open the database");
  database->CheckAndCreateSchema();
  database->InsertRun(run);
  database->Execute("COMMIT", "cannot write the database");
  // Only now, since the journal mode is kept in the file: a refused file stays as it was.
  database->Execute("PRAGMA journal_mode = WAL", "cannot write the database");
  database->Execute("PRAGMA synchronous = NORMAL", "cannot write the database");
  database->PrepareStatements();
  return database;
}

void SampleDatabase::CheckAndCreateSchema() {
  auto integerOf = [this](const char* sql) {
    sqlite3_stmt* statement = nullptr;
    long long result = 0;
    if (sqlite3_prepare_v2(connection_, sql, -1, &statement, nullptr) != SQLITE_OK)
      Fail("cannot read the database");
    int stepped = sqlite3_step(statement);
    if (stepped == SQLITE_ROW) result = sqlite3_column_int64(statement, 0);
    sqlite3_finalize(statement);
    if (stepped != SQLITE_ROW) Fail("cannot read the database");
    return result;
  };
  const long long objects = integerOf("SELECT count(*) FROM sqlite_master");
  const long long application = integerOf("PRAGMA application_id");
  const long long version = integerOf("PRAGMA user_version");

  auto refuse = [this](const std::string& why) {
    RollBackIfOpen();
    throw HostFailure::HostFault(path_ + ": " + why);
  };
  if (objects == 0 && application == 0 && version == 0) {
    Execute(CreateSchemaSql, "cannot create the database");
    Execute(CreatePortEventsSql, "cannot create the database");
    // Pragma values cannot be bound; these are the program's own constants.
    Execute(("PRAGMA application_id = " + std::to_string(ApplicationId)).c_str(),
            "cannot create the database");
    Execute(("PRAGMA user_version = " + std::to_string(SchemaVersion)).c_str(),
            "cannot create the database");
    return;
  }
  if (application != ApplicationId || version < 1) {
    refuse(
        "not a pollhost database (it holds another program's data); --db needs a new file "
        "or one that pollhost made");
  }
  if (version > SchemaVersion) {
    refuse("made by a newer pollhost (database schema version " + std::to_string(version) +
           "; this pollhost writes version " + std::to_string(SchemaVersion) + ")");
  }
  if (version == 1) {
    Execute(CreatePortEventsSql, "cannot write the database");
    Execute(("PRAGMA user_version = " + std::to_string(SchemaVersion)).c_str(),
            "cannot write the database");
  }
}

void SampleDatabase::InsertRun(const RunDescription& run) {
  sqlite3_stmt* statement = nullptr;
  auto prepare = [&](const char* sql) {
    sqlite3_finalize(statement);
    statement = nullptr;
    if (sqlite3_prepare_v2(connection_, sql, -1, &statement, nullptr) != SQLITE_OK)
      Fail("cannot write the database");
  };
  auto step = [&] {
    int stepped = sqlite3_step(statement);
    sqlite3_reset(statement);
    if (stepped != SQLITE_DONE) {
      sqlite3_finalize(statement);
      Fail("cannot write the database");
    }
  };
  prepare(
      "INSERT INTO runs (start_time, module_path, module_version, arguments) "
      "VALUES (?1, ?2, ?3, ?4)");
  sqlite3_bind_double(statement, 1, run.StartTime);
  BindText(statement, 2, run.ModulePath);
  BindText(statement, 3, run.ModuleVersion);
  BindText(statement, 4, ArgumentsAsJson(run.Arguments));
  step();
  runId_ = sqlite3_last_insert_rowid(connection_);

  // A checked table has each key once per port; otherwise its first row names the key.
  prepare(
      "INSERT OR IGNORE INTO channels (run, port, key, name, device, code, channel) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)");
  for (const OutputChannel& channel : run.Channels) {
    sqlite3_bind_int64(statement, 1, runId_);
    sqlite3_bind_int(statement, 2, channel.Port);
    sqlite3_bind_int(statement, 3, channel.Key);
    BindText(statement, 4, channel.Name);
    sqlite3_bind_int(statement, 5, channel.Device);
    sqlite3_bind_int(statement, 6, channel.Code);
    sqlite3_bind_int(statement, 7, channel.Channel);
    step();
  }
  sqlite3_finalize(statement);
}

void SampleDatabase::PrepareStatements() {
  if (sqlite3_prepare_v2(connection_,
                         "INSERT INTO samples (run, port, key, time, value, device, code, channel) "
                         "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)",
                         -1, &insertSample_, nullptr) != SQLITE_OK ||
      sqlite3_prepare_v2(connection_,
                         "INSERT INTO failures (run, port, key, time, text) "
                         "VALUES (?1, ?2, ?3, ?4, ?5)",
                         -1, &insertFailure_, nullptr) != SQLITE_OK ||
      sqlite3_prepare_v2(connection_,
                         "INSERT INTO port_events (run, port, time, status, reason, "
                         "offline_seconds) VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
                         -1, &insertPortEvent_, nullptr) != SQLITE_OK) {
    Fail("cannot open the database");
  }
}

void SampleDatabase::WritePortEvent(const PortChange& change) {
  const bool lost = change.Status == PortStatus::Lost;
  sqlite3_bind_int64(insertPortEvent_, 1, runId_);
  sqlite3_bind_int(insertPortEvent_, 2, change.Port);
  sqlite3_bind_double(insertPortEvent_, 3, change.Time);
  BindText(insertPortEvent_, 4, lost ? "lost" : "back");
  if (lost) {
    BindText(insertPortEvent_, 5, change.Reason);
    sqlite3_bind_null(insertPortEvent_, 6);
  } else {
    sqlite3_bind_null(insertPortEvent_, 5);
    sqlite3_bind_double(insertPortEvent_, 6, change.OfflineSeconds);
  }
  const int stepped = sqlite3_step(insertPortEvent_);
  sqlite3_reset(insertPortEvent_);
  if (stepped != SQLITE_DONE) Fail("cannot write the database");
}

void SampleDatabase::Write(const CycleRecords& records) {
  auto step = [this](sqlite3_stmt* statement) {
    int stepped = sqlite3_step(statement);
    sqlite3_reset(statement);
    if (stepped != SQLITE_DONE) Fail("cannot write the database");
  };
  Execute("BEGIN IMMEDIATE", "cannot write the database");
  for (const SampleRecord& sample : records.Samples) {
    sqlite3_bind_int64(insertSample_, 1, runId_);
    sqlite3_bind_int(insertSample_, 2, sample.Port);
    sqlite3_bind_int(insertSample_, 3, sample.Key);
    sqlite3_bind_double(insertSample_, 4, sample.Time);
    BindValue(insertSample_, 5, sample.Value.Value);
    sqlite3_bind_int(insertSample_, 6, sample.Value.DeviceNumber);
    sqlite3_bind_int(insertSample_, 7, sample.Value.RequestCode);
    sqlite3_bind_int(insertSample_, 8, sample.Value.ChannelNumber);
    step(insertSample_);
  }
  for (const FailureRecord& failure : records.Failures) {
    sqlite3_bind_int64(insertFailure_, 1, runId_);
    sqlite3_bind_int(insertFailure_, 2, failure.Port);
    if (failure.Key) {
      sqlite3_bind_int(insertFailure_, 3, *failure.Key);
    } else {
      sqlite3_bind_null(insertFailure_, 3);
    }
    sqlite3_bind_double(insertFailure_, 4, failure.Time);
    BindText(insertFailure_, 5, failure.Utf8Text);
    step(insertFailure_);
  }
  Execute("COMMIT", "cannot write the database");
}

void SampleDatabase::EndRun(double endTime) {
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(connection_, "UPDATE runs SET end_time = ?1 WHERE run = ?2", -1,
                         &statement, nullptr) != SQLITE_OK)
    Fail("cannot write the database");
  sqlite3_bind_double(statement, 1, endTime);
  sqlite3_bind_int64(statement, 2, runId_);
  int stepped = sqlite3_step(statement);
  sqlite3_finalize(statement);
  if (stepped != SQLITE_DONE) Fail("cannot write the database");
}

void SampleDatabase::Execute(const char* sql, const char* what) {
  if (sqlite3_exec(connection_, sql, nullptr, nullptr, nullptr) != SQLITE_OK) Fail(what);
}

void SampleDatabase::Fail(const std::string& what) {
  std::string reason = ReasonOf(connection_);
  RollBackIfOpen();
  throw HostFailure::HostFault(path_ + ": " + what + ": " + reason);
}

void SampleDatabase::RollBackIfOpen() {
  // A failed statement may have ended the transaction already (SQLite rolls back by
  // itself after some errors); a rollback then would only fail.
  if (sqlite3_get_autocommit(connection_) == 0)
    sqlite3_exec(connection_, "ROLLBACK", nullptr, nullptr, nullptr);
}
