/*
 * Lets a test look into, change or prepare a SQLite database file. Each query or execution opens a
 * connection of its own and closes it before returning, so nothing is shared between calls but the
 * file itself. Rows are copied cell by cell into plain values that stay usable after the statement
 * is gone. Errors are recorded as test failures and not thrown, so the calling test runs on and
 * has to cope with an empty result or -1.
 */
#include "host/testing/database_reading.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include "host/testing/scratch_files.h"

namespace {

// Opens `path` as it is: a test reads what the program left, never creates a file.
sqlite3* OpenExisting(const std::string& path) {
  sqlite3* connection = nullptr;
  if (sqlite3_open_v2(path.c_str(), &connection, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
    ADD_FAILURE() << path << ": " << sqlite3_errmsg(connection);
    // SQLite usually hands out a connection even when opening fails. It holds the message read
    // above, so it is closed only afterwards; closing null does nothing.
    sqlite3_close_v2(connection);
    return nullptr;
  }
  return connection;
}

SqlCell CellOf(sqlite3_stmt* statement, int column) {
  SqlCell cell;
  switch (sqlite3_column_type(statement, column)) {
    case SQLITE_INTEGER:
      cell.Type = SqlCell::Integer;
      cell.IntegerValue = sqlite3_column_int64(statement, column);
      break;
    case SQLITE_FLOAT:
      cell.Type = SqlCell::Real;
      cell.RealValue = sqlite3_column_double(statement, column);
      break;
    // A NULL cell keeps the defaults of SqlCell, whose Type starts as Null.
    case SQLITE_NULL:
      break;
    // Text and blobs both end here and are reported as Text. The length comes from SQLite, so
    // bytes after an embedded zero are kept.
    default:
      cell.Type = SqlCell::Text;
      cell.TextValue.assign(reinterpret_cast<const char*>(sqlite3_column_text(statement, column)),
                            static_cast<std::size_t>(sqlite3_column_bytes(statement, column)));
  }
  return cell;
}

}  // namespace

std::string FreshDatabasePath(const std::string& name) {
  std::string path = ScratchPath(name);
  // SQLite could apply a leftover log or journal to a new database of the same name. For "a.db"
  // this removes a.db, a.db-wal, a.db-shm and a.db-journal; a file that is not there is no error.
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) unlink((path + suffix).c_str());
  return path;
}

std::vector<SqlRow> QueryDatabase(const std::string& path, const std::string& sql) {
  std::vector<SqlRow> rows;
  sqlite3* connection = OpenExisting(path);
  if (connection == nullptr) return rows;
  sqlite3_stmt* statement = nullptr;
  // Only the first statement in `sql` is compiled; ExecuteOnDatabase runs several.
  if (sqlite3_prepare_v2(connection, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
    ADD_FAILURE() << sql << ": " << sqlite3_errmsg(connection);
  } else {
    int stepped;
    while ((stepped = sqlite3_step(statement)) == SQLITE_ROW) {
      SqlRow row;
      for (int column = 0; column < sqlite3_column_count(statement); ++column)
        row.push_back(CellOf(statement, column));
      rows.push_back(std::move(row));
    }
    // The loop also ends on an error such as a locked database; only SQLITE_DONE means that the
    // rows are complete.
    if (stepped != SQLITE_DONE) ADD_FAILURE() << sql << ": " << sqlite3_errmsg(connection);
  }
  // After a failed prepare the statement is null, which finalize accepts.
  sqlite3_finalize(statement);
  sqlite3_close_v2(connection);
  return rows;
}

long long QueryInteger(const std::string& path, const std::string& sql) {
  std::vector<SqlRow> rows = QueryDatabase(path, sql);
  // A NULL, real or text cell is refused, not converted. The -1 can also be a genuine value, so
  // the recorded failure tells the two apart.
  if (rows.empty() || rows[0].empty() || rows[0][0].Type != SqlCell::Integer) {
    ADD_FAILURE() << sql << ": no integer";
    return -1;
  }
  return rows[0][0].IntegerValue;
}

void ExecuteOnDatabase(const std::string& path, const std::string& sql) {
  sqlite3* connection = nullptr;
  if (sqlite3_open_v2(path.c_str(), &connection, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                      nullptr) != SQLITE_OK) {
    ADD_FAILURE() << path << ": " << sqlite3_errmsg(connection);
  } else {
    char* message = nullptr;
    if (sqlite3_exec(connection, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK)
      ADD_FAILURE() << sql << ": " << (message != nullptr ? message : "");
    sqlite3_free(message);
  }
  sqlite3_close_v2(connection);
}
