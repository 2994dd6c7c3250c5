/*
 * Decides whether a database file is empty, made by pollhost, or to be refused, by comparing its
 * schema with a freshly built one. JudgeSampleSchema reads the file's schema and its two marks,
 * then takes from OurSchema what the statements below yield in memory. Those statements are thus
 * both the definition and the yardstick: changing a CREATE's text, even its inner spacing, changes
 * what counts as a match.
 */
#include "host/outputs/database/sample_schema.h"

#include <map>
#include <tuple>

// Changing a table here makes files that already carry the old text refused, so additions go into
// a later version's statements. The INTEGER PRIMARY KEY of runs is the rowid itself and gets no
// index, while the three-column key of channels gets an automatic one that is compared too.
const char CreateSampleSchemaSql[] = R"sql(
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

// ADD COLUMN changes each table's CREATE statement the same way in every file, so that a
// file brought up to version 3 has the schema of one made at version 3.
const char AddUnitsAndMeaningsSql[] = R"sql(
ALTER TABLE channels ADD COLUMN unit TEXT NOT NULL DEFAULT '';
ALTER TABLE samples ADD COLUMN raw REAL;
ALTER TABLE failures ADD COLUMN meaning TEXT NOT NULL DEFAULT '';
)sql";

// Any version but 2 yields the version 3 statements, so callers must stay within 2 and 3.
const char* SchemaAdditionOf(long long version) {
  return version == 2 ? CreatePortEventsSql : AddUnitsAndMeaningsSql;
}

namespace {

// One entry of a schema (sqlite_schema): its type, the table it belongs to and the
// statement that made it (NULL for the index SQLite makes for a primary key).
struct SchemaObject {
  std::string Type;
  std::string Table;
  std::string Sql;
  bool operator==(const SchemaObject& other) const {
    return std::tie(Type, Table, Sql) == std::tie(other.Type, other.Table, other.Sql);
  }
};
using Schema = std::map<std::string, SchemaObject>;  // by name

// Turns SQL NULL into an empty string, so automatic indexes compare equal on Sql. The text is
// copied because SQLite's pointer does not outlive the next step or the finalize.
std::string Column(sqlite3_stmt* statement, int index) {
  const unsigned char* text = sqlite3_column_text(statement, index);
  return text == nullptr ? "" : reinterpret_cast<const char*>(text);
}

// False means the read stopped before its end; the map may then be partly filled.
bool ReadSchema(sqlite3* connection, Schema* schema) {
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(connection, "SELECT type, name, tbl_name, sql FROM sqlite_schema", -1,
                         &statement, nullptr) != SQLITE_OK)
    return false;
  int stepped;
  while ((stepped = sqlite3_step(statement)) == SQLITE_ROW) {
    (*schema)[Column(statement, 1)] =
        SchemaObject{Column(statement, 0), Column(statement, 2), Column(statement, 3)};
  }
  sqlite3_finalize(statement);
  return stepped == SQLITE_DONE;
}

bool ReadInteger(sqlite3* connection, const char* sql, long long* value) {
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(connection, sql, -1, &statement, nullptr) != SQLITE_OK) return false;
  const int stepped = sqlite3_step(statement);
  // Read before the finalize, which ends the row. Without a row, the caller's value stays as it
  // was.
  if (stepped == SQLITE_ROW) *value = sqlite3_column_int64(statement, 0);
  sqlite3_finalize(statement);
  return stepped == SQLITE_ROW;
}

// The schema of `version` as pollhost makes it, in a database of its own in memory.
Schema MadeSchema(long long version) {
  Schema schema;
  sqlite3* memory = nullptr;
  bool made = sqlite3_open_v2(":memory:", &memory, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK &&
              sqlite3_exec(memory, CreateSampleSchemaSql, nullptr, nullptr, nullptr) == SQLITE_OK;
  // Version 1 skips the loop; version 3 runs the additions of 2 and then of 3, the order in which
  // an older file receives them.
  for (long long added = 2; made && added <= version; ++added)
    made = sqlite3_exec(memory, SchemaAdditionOf(added), nullptr, nullptr, nullptr) == SQLITE_OK;
  if (made) ReadSchema(memory, &schema);
  // Needed after a failed open too, which can still leave a handle; a null one is accepted.
  sqlite3_close_v2(memory);
  return schema;
}

// Builds all three schemas on the first call and keeps them for the life of the process. The
// version indexes the array, so it must be 1 to 3: version 2 gives made[1].
const Schema& OurSchema(long long version) {
  static const Schema made[] = {MadeSchema(1), MadeSchema(2), MadeSchema(3)};
  return made[version - 1];
}

const char NotOurs[] = "; --db needs a new file or one that pollhost made";

}  // namespace

bool JudgeSampleSchema(sqlite3* connection, SchemaJudgement* judgement) {
  Schema schema;
  long long application = 0;
  long long version = 0;
  if (!ReadSchema(connection, &schema) ||
      !ReadInteger(connection, "PRAGMA application_id", &application) ||
      !ReadInteger(connection, "PRAGMA user_version", &version))
    return false;
  // A refusal is a finished judgement, so it returns true; false is kept for failures to read.
  auto refuse = [judgement](const std::string& why) {
    judgement->Kind = SchemaJudgement::Refused;
    judgement->Why = why;
    return true;
  };
  // A mark counts as content: a file with no tables but either mark set is not empty and goes on
  // to the checks below.
  if (schema.empty() && application == 0 && version == 0) {
    judgement->Kind = SchemaJudgement::Empty;
    return true;
  }
  if (application != SampleApplicationId || version < 1)
    return refuse(std::string("not a pollhost database (it holds another program's data)") +
                  NotOurs);
  if (version > SampleSchemaVersion) {
    return refuse("made by a newer pollhost (database schema version " + std::to_string(version) +
                  "; this pollhost writes version " + std::to_string(SampleSchemaVersion) + ")");
  }
  // The two checks above have bounded the version to 1 through 3, as the array needs.
  const Schema& ours = OurSchema(version);
  if (ours.empty()) return false;  // out of memory
  for (const auto& [name, object] : ours) {
    auto found = schema.find(name);
    if (found == schema.end()) {
      return refuse("a pollhost database without its " + object.Type + " " + name + NotOurs);
    }
    if (!(found->second == object)) {
      return refuse("a pollhost database whose " + object.Type + " " + name +
                    " is not as pollhost makes it" + NotOurs);
    }
  }
  for (const auto& [name, object] : schema) {
    if (object.Type == "trigger" || object.Type == "view") {
      // Not named: the name is the file's, and a person finds it with the sqlite3 shell.
      return refuse("its schema has a " + object.Type +
                    " that pollhost did not make; pollhost does not run another program's SQL "
                    "(remove it, or give --db a new file)");
    }
  }
  judgement->Kind = SchemaJudgement::Ours;
  judgement->Version = version;
  return true;
}
