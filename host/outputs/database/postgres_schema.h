// The schema of a PostgreSQL --db database, and the judgement of a database before
// anything is written to it.
//
// The tables of the SQLite file (sample_schema.h), in the connection's current schema
// (the first of its search_path, `public` by default), with PostgreSQL's types: times
// are timestamptz, values double precision, run numbers bigint; runs has a `gateway`
// column, the host that wrote the run, since several gateways write into one database:
//   pollhost_schema (version)                 one row: the schema's version, 1
//   runs      (run, gateway, start_time, end_time, module_path, module_version, arguments)
//   channels  (run, port, key, name, device, code, channel, unit)
//   samples   (run, port, key, time, value, device, code, channel, raw)
//   failures  (run, port, key, time, text, meaning)
//   port_events (run, port, time, status, reason, offline_seconds)
//   pollhost_batches (run, batch)             one row per batch committed, in the batch's
//             own transaction: after a lost connection, whether a batch went in is
//             looked up before it is sent again
// Indexes: samples by (port, key, time), for one channel over time, and by (run, port,
// key, time), for the last value of every channel of a run; failures by (port, key,
// time). samples has no foreign key to runs, so that COPY looks up nothing per row.
//
// A database is ours when pollhost_schema holds a version we write and every table of
// ours is there with its columns as pollhost makes them (name, type, NULL or not, in
// order) and its indexes, and none of them has a trigger or a rule: pollhost's schema has
// none, and one that another program put there would run inside pollhost's
// transactions. A trigger whose function belongs to an installed extension (TimescaleDB's
// on a hypertable) is the extension's and allowed. Tables of a person's own beside ours
// are left alone.
#pragma once

#include <string>

struct pg_conn;

constexpr int PostgresSchemaVersion = 1;

// The statements that make the schema in a database that has none of its tables.
extern const char CreatePostgresSchemaSql[];

struct PostgresJudgement {
  enum Verdict { Empty, Ours, Refused } Kind = Refused;
  std::string Why;  // for Refused: what the database is, in a person's words
};

// Judges the database open on `connection`, reading only. False, with the reason in
// `judgement->Why`, when the catalogue cannot be read (the connection failed).
bool JudgePostgresSchema(pg_conn* connection, PostgresJudgement* judgement);
