/*
 * Holds the SQL that makes the tables, and decides whether an open database is empty, already ours
 * or to be refused. The judgement reads the catalogue through Query in a fixed order: which tables
 * exist, the version, the columns, the indexes, and last triggers and rules; the first check that
 * fails ends it. The SQL, OurTables and OurIndexes describe one schema, so a change to a column or
 * a named index must be made in both places, or a database just created would be refused at the
 * next opening.
 */
#include "host/outputs/database/postgres_schema.h"

#include <libpq-fe.h>

#include <cstdlib>
#include <map>
#include <set>
#include <vector>

#include "host/outputs/database/postgres_connection.h"

// Runs as one string without parameters, since libpq accepts several statements in a call only
// that way. The names carry no schema, so the tables land in the current schema, the one the
// judgement looks at. There is no IF NOT EXISTS: a table already there makes the whole creation
// fail. The version row is not inserted here; whoever runs this must add it in the same
// transaction, or the next judgement finds no version and refuses.
const char CreatePostgresSchemaSql[] = R"sql(
CREATE TABLE pollhost_schema (
  version integer NOT NULL
);
CREATE TABLE runs (
  run bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
  gateway text NOT NULL,
  start_time timestamptz NOT NULL,
  end_time timestamptz,
  module_path text NOT NULL,
  module_version text NOT NULL,
  arguments text NOT NULL
);
CREATE TABLE channels (
  run bigint NOT NULL REFERENCES runs (run),
  port integer NOT NULL,
  key integer NOT NULL,
  name text NOT NULL,
  device integer NOT NULL,
  code integer NOT NULL,
  channel integer NOT NULL,
  unit text NOT NULL DEFAULT '',
  PRIMARY KEY (run, port, key)
);
CREATE TABLE samples (
  run bigint NOT NULL,
  port integer NOT NULL,
  key integer NOT NULL,
  time timestamptz NOT NULL,
  value double precision,
  device integer NOT NULL,
  code integer NOT NULL,
  channel integer NOT NULL,
  raw double precision
);
CREATE INDEX samples_by_key_and_time ON samples (port, key, time);
CREATE INDEX samples_by_run_key_and_time ON samples (run, port, key, time);
CREATE TABLE failures (
  run bigint NOT NULL REFERENCES runs (run),
  port integer NOT NULL,
  key integer,
  time timestamptz NOT NULL,
  text text NOT NULL,
  meaning text NOT NULL DEFAULT ''
);
CREATE INDEX failures_by_key_and_time ON failures (port, key, time);
CREATE TABLE port_events (
  run bigint NOT NULL REFERENCES runs (run),
  port integer NOT NULL,
  time timestamptz NOT NULL,
  status text NOT NULL,
  reason text,
  offline_seconds double precision
);
CREATE TABLE pollhost_batches (
  run bigint NOT NULL REFERENCES runs (run),
  batch bigint NOT NULL,
  PRIMARY KEY (run, batch)
);
)sql";

namespace {

// A column as the catalogue (information_schema.columns) describes it.
struct ColumnShape {
  std::string Name;
  std::string Type;
  bool Nullable = false;
  // Defaults, keys and foreign keys are not part of a shape, so a difference in those alone goes
  // unnoticed by the comparison.
  bool operator==(const ColumnShape& other) const {
    return Name == other.Name && Type == other.Type && Nullable == other.Nullable;
  }
};

using Shapes = std::map<std::string, std::vector<ColumnShape>>;  // by table

// The tables of CreatePostgresSchemaSql, column by column in order.
const Shapes& OurTables() {
  // Types are spelled as information_schema reports them, not as the SQL above writes them:
  // timestamptz comes back as "timestamp with time zone".
  static const std::string Integer = "integer";
  static const std::string Big = "bigint";
  static const std::string Text = "text";
  static const std::string Time = "timestamp with time zone";
  static const std::string Double = "double precision";
  // The order of columns within a table counts, because the vectors are compared element by
  // element; the order of the tables does not, because the map sorts them by name.
  static const Shapes tables = {
      {"pollhost_schema", {{"version", Integer, false}}},
      {"runs",
       {{"run", Big, false},
        {"gateway", Text, false},
        {"start_time", Time, false},
        {"end_time", Time, true},
        {"module_path", Text, false},
        {"module_version", Text, false},
        {"arguments", Text, false}}},
      {"channels",
       {{"run", Big, false},
        {"port", Integer, false},
        {"key", Integer, false},
        {"name", Text, false},
        {"device", Integer, false},
        {"code", Integer, false},
        {"channel", Integer, false},
        {"unit", Text, false}}},
      {"samples",
       {{"run", Big, false},
        {"port", Integer, false},
        {"key", Integer, false},
        {"time", Time, false},
        {"value", Double, true},
        {"device", Integer, false},
        {"code", Integer, false},
        {"channel", Integer, false},
        {"raw", Double, true}}},
      {"failures",
       {{"run", Big, false},
        {"port", Integer, false},
        {"key", Integer, true},
        {"time", Time, false},
        {"text", Text, false},
        {"meaning", Text, false}}},
      {"port_events",
       {{"run", Big, false},
        {"port", Integer, false},
        {"time", Time, false},
        {"status", Text, false},
        {"reason", Text, true},
        {"offline_seconds", Double, true}}},
      {"pollhost_batches", {{"run", Big, false}, {"batch", Big, false}}},
  };
  return tables;
}

// Only the indexes made by CREATE INDEX; those behind the primary keys are not looked up.
const char* const OurIndexes[] = {"samples_by_key_and_time", "samples_by_run_key_and_time",
                                  "failures_by_key_and_time"};

// The names of OurTables as an SQL array literal's elements: our own constants.
std::string OurTableList() {
  // Gives "channels,failures,pollhost_batches,..." in the map's order. Nothing is quoted, so a
  // table name with a comma, brace or quote would break the array literal.
  std::string list;
  for (const auto& [table, columns] : OurTables()) {
    if (!list.empty()) list += ',';
    list += table;
  }
  return list;
}

// Runs a query of the catalogue, with the table list as $1 when it has one. Null, with
// the reason, when it failed.
PGresult* Query(pg_conn* connection, const char* sql, std::string* reason) {
  // The braces make the list a PostgreSQL array literal, which the server reads as the array in
  // ANY ($1).
  const std::string list = "{" + OurTableList() + "}";
  const char* parameters[] = {list.c_str()};
  // The server refuses a call whose number of parameters differs from what the statement uses. One
  // is enough even where $1 appears twice, as in the query for triggers and rules.
  const int count = std::string(sql).find("$1") == std::string::npos ? 0 : 1;
  PGresult* result = PQexecParams(connection, sql, count, nullptr, parameters, nullptr, nullptr, 0);
  // The reason is taken before PQclear, since it is drawn from the result. On success the result
  // belongs to the caller, who must clear it after copying out what it needs.
  if (PQresultStatus(result) != PGRES_TUPLES_OK) {
    *reason = PostgresReason(connection, result);
    PQclear(result);
    return nullptr;
  }
  return result;
}

const char NotOurs[] =
    "; --db needs a database without pollhost's tables, or one that pollhost made";

}  // namespace

bool JudgePostgresSchema(pg_conn* connection, PostgresJudgement* judgement) {
  // Returns true because a refusal is a completed judgement; false is kept for a query that
  // failed, whose reason Query has already put in Why.
  auto refuse = [judgement](const std::string& why) {
    judgement->Kind = PostgresJudgement::Refused;
    judgement->Why = why;
    return true;
  };
  // Asks only for our table names, so a person's other tables never enter the judgement. Sorting
  // by ordinal_position puts the columns in the order that the comparison with OurTables expects.
  PGresult* columns = Query(connection,
                            "SELECT table_name, column_name, data_type, is_nullable "
                            "FROM information_schema.columns "
                            "WHERE table_schema = current_schema() AND table_name = ANY ($1) "
                            "ORDER BY table_name, ordinal_position",
                            &judgement->Why);
  if (columns == nullptr) return false;
  Shapes found;
  for (int row = 0; row < PQntuples(columns); ++row) {
    // The first row of a table creates its entry, and later rows append to it. The strings are
    // copied here, as PQclear frees the originals.
    found[PQgetvalue(columns, row, 0)].push_back(
        ColumnShape{PQgetvalue(columns, row, 1), PQgetvalue(columns, row, 2),
                    std::string(PQgetvalue(columns, row, 3)) == "YES"});
  }
  PQclear(columns);
  // Empty means that none of our table names is taken; the database may well hold other tables.
  if (found.empty()) {
    judgement->Kind = PostgresJudgement::Empty;
    return true;
  }
  // One of our names is in use but there is no version table. The message names the first in
  // sorted order: with runs and samples found, it says runs.
  if (found.count("pollhost_schema") == 0) {
    return refuse("not a pollhost database (its table " + found.begin()->first +
                  " is another program's)" + NotOurs);
  }
  PGresult* version = Query(connection, "SELECT version FROM pollhost_schema", &judgement->Why);
  if (version == nullptr) return false;
  // No row, several rows or a NULL all count as no version. The number is read before PQclear
  // frees its text.
  const bool oneRow = PQntuples(version) == 1 && !PQgetisnull(version, 0, 0);
  const long long number = oneRow ? std::atoll(PQgetvalue(version, 0, 0)) : 0;
  PQclear(version);
  if (!oneRow || number < 1)
    return refuse("not a pollhost database (its pollhost_schema table holds no version)" +
                  std::string(NotOurs));
  // Comes before the comparison of columns, so that a newer schema is reported as newer and not as
  // one with wrong tables.
  if (number > PostgresSchemaVersion) {
    return refuse("made by a newer pollhost (database schema version " + std::to_string(number) +
                  "; this pollhost writes version " + std::to_string(PostgresSchemaVersion) + ")");
  }
  for (const auto& [table, shape] : OurTables()) {
    auto there = found.find(table);
    if (there == found.end())
      return refuse("a pollhost database without its table " + table + NotOurs);
    if (!(there->second == shape)) {
      return refuse("a pollhost database whose table " + table + " is not as pollhost makes it" +
                    NotOurs);
    }
  }
  PGresult* indexes = Query(connection,
                            "SELECT indexname FROM pg_indexes "
                            "WHERE schemaname = current_schema() AND tablename = ANY ($1)",
                            &judgement->Why);
  if (indexes == nullptr) return false;
  // Only missing indexes matter below; an extra one that somebody added does not lead to a
  // refusal.
  std::set<std::string> indexNames;
  for (int row = 0; row < PQntuples(indexes); ++row) indexNames.insert(PQgetvalue(indexes, row, 0));
  PQclear(indexes);
  for (const char* index : OurIndexes) {
    if (indexNames.count(index) == 0)
      return refuse(std::string("a pollhost database without its index ") + index + NotOurs);
  }
  // Each half of the UNION returns the word that the message will use. Internal triggers are left
  // out because PostgreSQL makes them itself for the foreign keys of our own tables; without that
  // condition a fresh schema would be refused.
  PGresult* code = Query(connection,
                         "SELECT 'trigger' FROM pg_trigger t "
                         "JOIN pg_class c ON c.oid = t.tgrelid "
                         "WHERE c.relnamespace = current_schema()::regnamespace "
                         "AND c.relname = ANY ($1) AND NOT t.tgisinternal "
                         // An installed extension's own (TimescaleDB's on a hypertable) is
                         // the database administrator's choice, not another program's SQL.
                         "AND NOT EXISTS (SELECT 1 FROM pg_depend d "
                         "WHERE d.classid = 'pg_proc'::regclass AND d.objid = t.tgfoid "
                         "AND d.deptype = 'e') "
                         "UNION ALL SELECT 'rule' FROM pg_rules "
                         "WHERE schemaname = current_schema() AND tablename = ANY ($1)",
                         &judgement->Why);
  if (code == nullptr) return false;
  // One row is enough to refuse, so only the first kind is named even when there are both triggers
  // and rules.
  const std::string kind = PQntuples(code) > 0 ? PQgetvalue(code, 0, 0) : "";
  PQclear(code);
  if (!kind.empty()) {
    return refuse("its tables have a " + kind +
                  " that pollhost did not make; pollhost does not run another program's SQL "
                  "(remove it, or give --db another database)");
  }
  judgement->Kind = PostgresJudgement::Ours;
  return true;
}
