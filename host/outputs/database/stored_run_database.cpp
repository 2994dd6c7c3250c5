/*
 * Reads stored runs, their channels, values and failures back from a database file opened
 * read-only. Open checks the file and notes whether its channels have units; the query methods
 * then each prepare a statement, bind it, step through its rows and turn any SQLite error into an
 * exception through Fail. They share one connection, so each query holds the mutex from prepare to
 * finalize, and the error text it reports is its own.
 */
#include "host/outputs/database/stored_run_database.h"

#include <sqlite3.h>

#include <nlohmann/json.hpp>
#include <set>

#include "host/base/host_failure.h"

namespace {

// A prepared statement, finalized however its use ends.
class Statement {
 public:
  // A failed prepare leaves the statement null, so callers test Ready before they bind or step.
  Statement(sqlite3* connection, const char* sql) {
    if (sqlite3_prepare_v2(connection, sql, -1, &statement_, nullptr) != SQLITE_OK)
      statement_ = nullptr;
  }
  ~Statement() { sqlite3_finalize(statement_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  bool Ready() const { return statement_ != nullptr; }
  // Parameters are numbered from 1, while the result columns read below are numbered from 0.
  void Bind(int index, long long value) { sqlite3_bind_int64(statement_, index, value); }
  void Bind(int index, double value) { sqlite3_bind_double(statement_, index, value); }
  // SQLITE_ROW, SQLITE_DONE or an error.
  int Step() { return sqlite3_step(statement_); }
  long long Integer(int column) { return sqlite3_column_int64(statement_, column); }
  double Real(int column) { return sqlite3_column_double(statement_, column); }
  bool IsNull(int column) { return sqlite3_column_type(statement_, column) == SQLITE_NULL; }
  std::string Text(int column) {
    const unsigned char* text = sqlite3_column_text(statement_, column);
    return text == nullptr ? "" : reinterpret_cast<const char*>(text);
  }

 private:
  sqlite3_stmt* statement_ = nullptr;
};

// Parsing without exceptions turns malformed text into a value that is no array, which gives an
// empty list. Elements that are not strings are dropped: ["--port", 3, "x"] gives "--port" and
// "x".
std::vector<std::string> ArgumentsOf(const std::string& json) {
  std::vector<std::string> arguments;
  const nlohmann::json parsed = nlohmann::json::parse(json, nullptr, false);
  if (!parsed.is_array()) return arguments;
  for (const nlohmann::json& argument : parsed) {
    if (argument.is_string()) arguments.push_back(argument.get<std::string>());
  }
  return arguments;
}

}  // namespace

std::unique_ptr<StoredRunDatabase> StoredRunDatabase::Open(const std::string& path) {
  if (path.empty()) throw HostFailure::BadUse("--db needs a file name");
  sqlite3* connection = nullptr;
  const int opened = sqlite3_open_v2(path.c_str(), &connection,
                                     SQLITE_OPEN_READONLY | SQLITE_OPEN_NOFOLLOW, nullptr);
  // The object takes the connection before the result is checked, so each throw below closes it
  // through the destructor, even after a failed open.
  std::unique_ptr<StoredRunDatabase> database(new StoredRunDatabase(path, connection));
  if (opened != SQLITE_OK) database->Fail("cannot read the database");
  // Set before the first query, so that they hold for every read: triggers and views in the file
  // are disabled, and its schema is not trusted to call arbitrary SQL functions.
  const int settings[][2] = {{SQLITE_DBCONFIG_DEFENSIVE, 1},
                             {SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0},
                             {SQLITE_DBCONFIG_ENABLE_TRIGGER, 0},
                             {SQLITE_DBCONFIG_ENABLE_VIEW, 0}};
  for (const auto& setting : settings) {
    if (sqlite3_db_config(connection, setting[0], setting[1], nullptr) != SQLITE_OK)
      database->Fail("cannot read the database");
  }
  Statement tables(connection, "SELECT name FROM sqlite_schema WHERE type = 'table'");
  if (!tables.Ready()) database->Fail("cannot read the database");
  std::set<std::string> found;
  int stepped;
  while ((stepped = tables.Step()) == SQLITE_ROW) found.insert(tables.Text(0));
  if (stepped != SQLITE_DONE) database->Fail("cannot read the database");
  // Only the tables of version 1 are required, so older files still open. A view of the same name
  // does not count, since the query above takes tables alone.
  for (const char* table : {"runs", "channels", "samples", "failures"}) {
    if (found.count(table) == 0)
      throw HostFailure::HostFault(path + ": not a database pollhost wrote (no table " + table +
                                   ")");
  }
  Statement unit(connection,
                 "SELECT count(*) FROM pragma_table_info('channels') WHERE name = 'unit'");
  if (!unit.Ready() || unit.Step() != SQLITE_ROW) database->Fail("cannot read the database");
  database->hasUnits_ = unit.Integer(0) > 0;
  return database;
}

StoredRunDatabase::StoredRunDatabase(std::string path, sqlite3* connection)
    : path_(std::move(path)), connection_(connection) {}

StoredRunDatabase::~StoredRunDatabase() { sqlite3_close_v2(connection_); }

// Call it before any other use of the connection, because SQLite reports the error of the latest
// call. A null connection means that SQLite could not allocate one.
void StoredRunDatabase::Fail(const std::string& what) const {
  const char* reason = connection_ == nullptr ? "out of memory" : sqlite3_errmsg(connection_);
  throw HostFailure::HostFault(path_ + ": " + what + ": " + reason);
}

std::vector<StoredRun> StoredRunDatabase::ReadRuns(const char* where, long long id) {
  // The where text becomes part of the SQL, so it must be a fixed clause, with values bound. Each
  // coalesce falls back to start_time because SQLite's two-argument min and max give NULL if
  // either side is NULL. With a start of 100, samples from 101 to 160 and no failures, the first
  // time is min(101, 100) = 100 and the last is max(160, 100) = 160.
  const std::string sql =
      std::string(
          "SELECT run, start_time, end_time, module_version, arguments,"
          " (SELECT count(*) FROM samples s WHERE s.run = r.run),"
          " (SELECT count(*) FROM failures f WHERE f.run = r.run),"
          " min(coalesce((SELECT min(time) FROM samples s WHERE s.run = r.run), start_time),"
          "     coalesce((SELECT min(time) FROM failures f WHERE f.run = r.run), start_time)),"
          " max(coalesce((SELECT max(time) FROM samples s WHERE s.run = r.run), start_time),"
          "     coalesce((SELECT max(time) FROM failures f WHERE f.run = r.run), start_time))"
          " FROM runs r ") +
      where + " ORDER BY run DESC";
  // Taken before the statement is declared, so the statement is finalized while the lock is still
  // held.
  std::lock_guard<std::mutex> hold(mutex_);
  Statement statement(connection_, sql.c_str());
  if (!statement.Ready()) Fail("cannot read its runs");
  if (id != 0) statement.Bind(1, id);
  std::vector<StoredRun> runs;
  int stepped;
  while ((stepped = statement.Step()) == SQLITE_ROW) {
    StoredRun run;
    run.Id = statement.Integer(0);
    run.StartTime = statement.Real(1);
    if (!statement.IsNull(2)) run.EndTime = statement.Real(2);
    run.ModuleVersion = statement.Text(3);
    run.Arguments = ArgumentsOf(statement.Text(4));
    run.Values = statement.Integer(5);
    run.Failures = statement.Integer(6);
    run.FirstTime = statement.Real(7);
    run.LastTime = statement.Real(8);
    runs.push_back(std::move(run));
  }
  if (stepped != SQLITE_DONE) Fail("cannot read its runs");
  return runs;
}

std::vector<StoredRun> StoredRunDatabase::Runs() { return ReadRuns("", 0); }

std::optional<StoredRun> StoredRunDatabase::Run(long long id) {
  // Zero tells ReadRuns that there is no id to bind, so it cannot be looked up as a run.
  if (id == 0) return std::nullopt;
  std::vector<StoredRun> runs = ReadRuns("WHERE run = ?1", id);
  if (runs.empty()) return std::nullopt;
  return runs.front();
}

// Both queries give seven columns, so one loop reads either, and a file without units yields empty
// ones.
std::vector<OutputChannel> StoredRunDatabase::Channels(long long run) {
  std::lock_guard<std::mutex> hold(mutex_);
  // Files made before channels had units have no unit column.
  Statement statement(
      connection_, hasUnits_ ? "SELECT port, key, name, device, code, channel, unit FROM channels"
                               " WHERE run = ?1 ORDER BY rowid"
                             : "SELECT port, key, name, device, code, channel, '' FROM channels"
                               " WHERE run = ?1 ORDER BY rowid");
  if (!statement.Ready()) Fail("cannot read the run's channels");
  statement.Bind(1, run);
  std::vector<OutputChannel> channels;
  int stepped;
  while ((stepped = statement.Step()) == SQLITE_ROW) {
    channels.push_back({static_cast<int>(statement.Integer(0)),
                        static_cast<int>(statement.Integer(1)), statement.Text(2),
                        static_cast<int>(statement.Integer(3)),
                        static_cast<int>(statement.Integer(4)),
                        static_cast<int>(statement.Integer(5)), statement.Text(6)});
  }
  if (stepped != SQLITE_DONE) Fail("cannot read the run's channels");
  return channels;
}

std::vector<StoredPoint> StoredRunDatabase::Series(long long run, int port, int key, double from,
                                                   double to, int buckets) {
  std::lock_guard<std::mutex> hold(mutex_);
  // Both ends of the time range are included and NULL values are left out. The index on port, key
  // and time finds the range; the run is then checked row by row.
  Statement statement(connection_,
                      "SELECT time, value FROM samples WHERE port = ?1 AND key = ?2"
                      " AND time >= ?3 AND time <= ?4 AND run = ?5 AND value IS NOT NULL"
                      " ORDER BY time");
  if (!statement.Ready()) Fail("cannot read the run's values");
  // The casts choose the integer Bind; a plain int would be ambiguous between the two overloads.
  statement.Bind(1, static_cast<long long>(port));
  statement.Bind(2, static_cast<long long>(key));
  statement.Bind(3, from);
  statement.Bind(4, to);
  statement.Bind(5, run);
  MinMaxDecimation decimation(from, to, buckets);
  int stepped;
  while ((stepped = statement.Step()) == SQLITE_ROW)
    decimation.Add(statement.Real(0), statement.Real(1));
  if (stepped != SQLITE_DONE) Fail("cannot read the run's values");
  return std::move(decimation).Points();
}

// The callback runs with the mutex held, so it must not call back into this object's queries,
// which would lock the same mutex again. Returning false ends the reading early.
void StoredRunDatabase::Rows(long long run, const std::vector<std::pair<int, int>>& channels,
                             double from, double to,
                             const std::function<bool(const StoredRow&)>& row) {
  const std::set<std::pair<int, int>> wanted(channels.begin(), channels.end());
  std::lock_guard<std::mutex> hold(mutex_);
  // Values and failures merged in time order; the channels are picked here, so that one
  // statement serves any choice.
  Statement statement(connection_,
                      "SELECT time, port, key, value, NULL FROM samples"
                      " WHERE run = ?1 AND time >= ?2 AND time <= ?3"
                      " UNION ALL SELECT time, port, key, NULL, text FROM failures"
                      " WHERE run = ?1 AND time >= ?2 AND time <= ?3 ORDER BY 1");
  if (!statement.Ready()) Fail("cannot read the run's values");
  statement.Bind(1, run);
  statement.Bind(2, from);
  statement.Bind(3, to);
  int stepped;
  while ((stepped = statement.Step()) == SQLITE_ROW) {
    StoredRow stored;
    stored.Time = statement.Real(0);
    stored.Port = static_cast<int>(statement.Integer(1));
    // A failure without a key becomes key -1 and is passed on only if the caller asked for that
    // pair, such as {2, -1} for port 2.
    stored.Key = statement.IsNull(2) ? -1 : static_cast<int>(statement.Integer(2));
    if (wanted.count({stored.Port, stored.Key}) == 0) continue;
    // The fifth column tells the two halves of the union apart: it is NULL for samples, while a
    // failure's text is NOT NULL in the schema. A sample whose value is NULL is still passed on,
    // with Value left unset.
    if (statement.IsNull(4)) {
      if (!statement.IsNull(3)) stored.Value = statement.Real(3);
    } else {
      stored.Failure = statement.Text(4);
    }
    if (!row(stored)) return;
  }
  if (stepped != SQLITE_DONE) Fail("cannot read the run's values");
}
