#include "host/outputs/database/sample_database.h"

#include <sqlite3.h>
#include <sys/resource.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <mutex>

#include "host/base/host_failure.h"
#include "host/outputs/database/sample_schema.h"
#include "host/outputs/json_format.h"

namespace {

// How a write waits while another writer (a second pollhost on the same file, a
// person in the sqlite3 shell) holds the file.
constexpr int BusyTimeoutMilliseconds = 5000;
// Pages SQLite keeps in memory (in KiB when negative): the indexes' pages that every
// batch touches stay there between batches.
constexpr int CacheKibibytes = 16384;

// SQLite's words, and the system's where a file operation failed (a full disk, a file
// size limit): "database or disk is full (No space left on device)".
std::string ReasonOf(sqlite3* connection) {
  if (connection == nullptr) return "out of memory";
  std::string reason = sqlite3_errmsg(connection);
  int primary = sqlite3_errcode(connection) & 0xFF;
  int system = sqlite3_system_errno(connection);
  const bool fileFault = primary == SQLITE_CANTOPEN || primary == SQLITE_IOERR ||
                         primary == SQLITE_FULL || primary == SQLITE_READONLY;
  // A write that reaches the process's file size limit (ulimit -f) fails with EFBIG, or
  // is cut short with no error at all: SQLite then says "disk I/O error" or "disk is
  // full", which points the wrong way.
  rlimit limit{};
  if ((primary == SQLITE_IOERR || primary == SQLITE_FULL) && (system == 0 || system == EFBIG) &&
      getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
    return reason + " (the file size limit of the process, " + std::to_string(limit.rlim_cur) +
           " bytes, is reached)";
  }
  if (system == 0 || !fileFault) return reason;
  return reason + " (" + std::strerror(system) + ")";
}

// SQLite counts every allocation of the process under a global lock unless told not to,
// for figures pollhost never reads. Told before its first use in the process (later it
// refuses, and nothing changes).
void ConfigureLibraryOnce() {
  static std::once_flag once;
  std::call_once(once, [] { sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0); });
}

// "file:PATH?immutable=1", PATH escaped as a URI's path: SQLite reads the file alone and
// takes no lock, makes no journal and no shared memory beside it.
std::string ImmutableUri(const std::string& path) {
  static const char Hex[] = "0123456789ABCDEF";
  std::string uri = "file:";
  for (unsigned char byte : path) {
    if (std::isalnum(byte) || byte == '/' || byte == '.' || byte == '_' || byte == '-') {
      uri += static_cast<char>(byte);
    } else {
      uri += '%';
      uri += Hex[byte >> 4];
      uri += Hex[byte & 0xF];
    }
  }
  return uri + "?immutable=1";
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

// Rows one statement of the many-row sample insert adds. One statement per row costs its
// start, its cursors' opening and seeking and its end for every value; a block shares
// them. 64 rows take 513 parameters, well inside SQLite's default limit of 999.
constexpr std::size_t SamplesPerInsert = 64;
// The parameters of one sample row after the run (?1, shared by every row).
constexpr int ParametersPerSample = 8;

// "INSERT INTO samples (...) VALUES (?1, ?2, ..., ?9), (?1, ?10, ..., ?17), ...": `rows`
// rows, the run's parameter shared.
std::string SampleInsertSql(std::size_t rows) {
  std::string sql =
      "INSERT INTO samples (run, port, key, time, value, device, code, channel, raw) VALUES ";
  for (std::size_t row = 0; row < rows; ++row) {
    sql += row == 0 ? "(?1" : ", (?1";
    for (int column = 0; column < ParametersPerSample; ++column)
      sql += ", ?" + std::to_string(2 + static_cast<int>(row) * ParametersPerSample + column);
    sql += ')';
  }
  return sql;
}

// Binds `sample` as row `row` of a sample insert.
void BindSample(sqlite3_stmt* statement, int row, const SampleRecord& sample) {
  const int first = 2 + row * ParametersPerSample;
  sqlite3_bind_int(statement, first, sample.Port);
  sqlite3_bind_int(statement, first + 1, sample.Key);
  sqlite3_bind_double(statement, first + 2, sample.Time);
  BindValue(statement, first + 3, sample.Value.Value);
  sqlite3_bind_int(statement, first + 4, sample.Value.DeviceNumber);
  sqlite3_bind_int(statement, first + 5, sample.Value.RequestCode);
  sqlite3_bind_int(statement, first + 6, sample.Value.ChannelNumber);
  BindValue(statement, first + 7, sample.Value.RawValue());
}

}  // namespace

SampleDatabase::SampleDatabase(std::string path, sqlite3* connection)
    : path_(std::move(path)), connection_(connection) {}

SampleDatabase::~SampleDatabase() {
  sqlite3_finalize(insertSample_);
  sqlite3_finalize(insertSamples_);
  sqlite3_finalize(insertFailure_);
  sqlite3_finalize(insertPortEvent_);
  sqlite3_close_v2(connection_);
}

std::unique_ptr<SampleDatabase> SampleDatabase::OpenForRun(const std::string& path,
                                                           const RunDescription& run) {
  const ClaimedDatabaseFile claimed = ClaimDatabaseFile(path);
  try {
    // Judged first on a connection that reads the file alone, as it is, so that a file
    // refused is left byte for byte as it was and nothing is made beside it (a connection
    // that may write would, closing, fold another program's write-ahead log into the
    // file; one that reads would leave its shared-memory file).
    Open(claimed, SQLITE_OPEN_READONLY)->JudgeSchema(false);
    std::unique_ptr<SampleDatabase> database = Open(claimed, SQLITE_OPEN_READWRITE);
    // Judged again and the run recorded in one write transaction, so that two pollhosts
    // starting on one new file do not both create the schema.
    database->Execute("BEGIN IMMEDIATE", "cannot open the database");
    database->JudgeSchema(true);
    database->InsertRun(run);
    database->Execute("COMMIT", "cannot write the database");
    // Only now, since the journal mode is kept in the file.
    database->Execute("PRAGMA journal_mode = WAL", "cannot write the database");
    database->Execute("PRAGMA synchronous = NORMAL", "cannot write the database");
    database->Execute(("PRAGMA cache_size = " + std::to_string(-CacheKibibytes)).c_str(),
                      "cannot open the database");
    database->PrepareStatements();
    return database;
  } catch (const HostFailure&) {
    ReleaseCreatedFile(claimed);
    throw;
  }
}

std::unique_ptr<SampleDatabase> SampleDatabase::Open(const ClaimedDatabaseFile& claimed,
                                                     int access) {
  sqlite3* connection = nullptr;
  // The file is there (ClaimDatabaseFile made it if it was not): SQLite never makes one,
  // nor follows a link to one.
  const bool reading = access == SQLITE_OPEN_READONLY;
  const std::string name = reading ? ImmutableUri(claimed.Path) : claimed.Path;
  ConfigureLibraryOnce();
  // NOMUTEX: a connection is used by one thread at a time, so SQLite need not lock it
  // around every call.
  if (sqlite3_open_v2(
          name.c_str(), &connection,
          access | SQLITE_OPEN_NOFOLLOW | SQLITE_OPEN_NOMUTEX | (reading ? SQLITE_OPEN_URI : 0),
          nullptr) != SQLITE_OK) {
    std::string reason = ReasonOf(connection);
    sqlite3_close_v2(connection);
    throw HostFailure::HostFault(claimed.Path + ": cannot open the database: " + reason);
  }
  std::unique_ptr<SampleDatabase> database(new SampleDatabase(claimed.Path, connection));
  if (!StillTheClaimedFile(claimed)) {
    throw HostFailure::HostFault(claimed.Path +
                                 ": cannot open the database: another file took its place");
  }
  sqlite3_extended_result_codes(connection, 1);
  sqlite3_busy_timeout(connection, BusyTimeoutMilliseconds);
  // Nothing the file brings runs here: no statement may corrupt it (defensive), functions
  // named in its schema are not trusted, and triggers and views do not run at all.
  const int settings[][2] = {{SQLITE_DBCONFIG_DEFENSIVE, 1},
                             {SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0},
                             {SQLITE_DBCONFIG_ENABLE_TRIGGER, 0},
                             {SQLITE_DBCONFIG_ENABLE_VIEW, 0}};
  for (const auto& [option, value] : settings) {
    int taken = -1;
    if (sqlite3_db_config(connection, option, value, &taken) != SQLITE_OK || taken != value) {
      throw HostFailure::HostFault(claimed.Path +
                                   ": cannot open the database: this SQLite cannot be made to "
                                   "refuse what a file brings (defensive mode)");
    }
  }
  return database;
}

void SampleDatabase::JudgeSchema(bool createIfEmpty) {
  SchemaJudgement judgement;
  if (!JudgeSampleSchema(connection_, &judgement)) Fail("cannot open the database");
  if (judgement.Kind == SchemaJudgement::Refused) {
    RollBackIfOpen();
    throw HostFailure::HostFault(path_ + ": " + judgement.Why);
  }
  if (!createIfEmpty) return;
  if (judgement.Kind == SchemaJudgement::Ours) {
    // What the later versions added, to a file of an earlier one: its old runs stay as
    // they are.
    if (judgement.Version < SampleSchemaVersion) {
      for (long long added = judgement.Version + 1; added <= SampleSchemaVersion; ++added)
        Execute(SchemaAdditionOf(added), "cannot write the database");
      Execute(("PRAGMA user_version = " + std::to_string(SampleSchemaVersion)).c_str(),
              "cannot write the database");
    }
    return;
  }
  Execute(CreateSampleSchemaSql, "cannot create the database");
  for (long long added = 2; added <= SampleSchemaVersion; ++added)
    Execute(SchemaAdditionOf(added), "cannot create the database");
  // Pragma values cannot be bound; these are the program's own constants.
  Execute(("PRAGMA application_id = " + std::to_string(SampleApplicationId)).c_str(),
          "cannot create the database");
  Execute(("PRAGMA user_version = " + std::to_string(SampleSchemaVersion)).c_str(),
          "cannot create the database");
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
  BindText(statement, 4, JsonStringArray(run.Arguments));
  step();
  runId_ = sqlite3_last_insert_rowid(connection_);

  // A checked table has each key once per port; otherwise its first row names the key.
  prepare(
      "INSERT OR IGNORE INTO channels (run, port, key, name, device, code, channel, unit) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
  for (const OutputChannel& channel : run.Channels) {
    sqlite3_bind_int64(statement, 1, runId_);
    sqlite3_bind_int(statement, 2, channel.Port);
    sqlite3_bind_int(statement, 3, channel.Key);
    BindText(statement, 4, channel.Name);
    sqlite3_bind_int(statement, 5, channel.Device);
    sqlite3_bind_int(statement, 6, channel.Code);
    sqlite3_bind_int(statement, 7, channel.Channel);
    BindText(statement, 8, channel.Unit);
    step();
  }
  sqlite3_finalize(statement);
}

void SampleDatabase::PrepareStatements() {
  // Prepared to persist: they are stepped for every value of the run.
  if (sqlite3_prepare_v3(connection_, SampleInsertSql(1).c_str(), -1, SQLITE_PREPARE_PERSISTENT,
                         &insertSample_, nullptr) != SQLITE_OK ||
      sqlite3_prepare_v3(connection_, SampleInsertSql(SamplesPerInsert).c_str(), -1,
                         SQLITE_PREPARE_PERSISTENT, &insertSamples_, nullptr) != SQLITE_OK ||
      sqlite3_prepare_v3(connection_,
                         "INSERT INTO failures (run, port, key, time, text, meaning) "
                         "VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
                         -1, SQLITE_PREPARE_PERSISTENT, &insertFailure_, nullptr) != SQLITE_OK ||
      sqlite3_prepare_v3(connection_,
                         "INSERT INTO port_events (run, port, time, status, reason, "
                         "offline_seconds) VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
                         -1, SQLITE_PREPARE_PERSISTENT, &insertPortEvent_, nullptr) != SQLITE_OK) {
    Fail("cannot open the database");
  }
  sqlite3_bind_int64(insertSample_, 1, runId_);
  sqlite3_bind_int64(insertSamples_, 1, runId_);
  sqlite3_bind_int64(insertFailure_, 1, runId_);
  sqlite3_bind_int64(insertPortEvent_, 1, runId_);
}

void SampleDatabase::WriteCycles(const std::vector<CycleRecords>& cycles) {
  auto step = [this](sqlite3_stmt* statement) {
    int stepped = sqlite3_step(statement);
    sqlite3_reset(statement);
    if (stepped != SQLITE_DONE) Fail("cannot write the database");
  };
  OrderSamplesByKey(cycles, &samples_);
  Execute("BEGIN IMMEDIATE", "cannot write the database");
  // Whole blocks through the many-row insert, the rest one row at a time.
  std::size_t next = 0;
  for (; samples_.size() - next >= SamplesPerInsert; next += SamplesPerInsert) {
    for (std::size_t row = 0; row < SamplesPerInsert; ++row)
      BindSample(insertSamples_, static_cast<int>(row), *samples_[next + row]);
    step(insertSamples_);
  }
  for (; next < samples_.size(); ++next) {
    BindSample(insertSample_, 0, *samples_[next]);
    step(insertSample_);
  }
  for (const CycleRecords& records : cycles) {
    for (const FailureRecord& failure : records.Failures) {
      sqlite3_bind_int(insertFailure_, 2, failure.Port);
      if (failure.Key) {
        sqlite3_bind_int(insertFailure_, 3, *failure.Key);
      } else {
        sqlite3_bind_null(insertFailure_, 3);
      }
      sqlite3_bind_double(insertFailure_, 4, failure.Time);
      BindText(insertFailure_, 5, failure.Utf8Text);
      BindText(insertFailure_, 6, failure.Meaning);
      step(insertFailure_);
    }
    for (const PortChange& change : records.PortEvents) {
      const bool lost = change.Status == PortStatus::Lost;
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
      step(insertPortEvent_);
    }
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
