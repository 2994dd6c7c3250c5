// The schema of a --db file, and the judgement of a file before anything is written to it.
//
// Schema version 3 (PRAGMA user_version; PRAGMA application_id holds 0x41445256, "ADRV",
// so that a file of another program is told from ours):
//   runs      (run, start_time, end_time, module_path, module_version, arguments)
//   channels  (run, port, key, name, device, code, channel, unit)  one row per table row
//   samples   (run, port, key, time, value, device, code, channel, raw)  one row per value
//   failures  (run, port, key, time, text, meaning)         one row per reported failure
//   port_events (run, port, time, status, reason, offline_seconds)
//             one row per line lost ('lost', with the reason) or back ('back', with the
//             seconds it was offline); version 2 added it, and a file of version 1 gets
//             it when a run is added
// Version 3 added the engineering units and the texts' meanings: channels.unit ('' for
// none), samples.raw (the module's value; value is raw x scale + offset) and
// failures.meaning ('' when pollhost knows none). A file of version 1 or 2 gets the
// columns when a run is added; its older rows have raw NULL (their value is the module's
// own, there were no scales) and unit and meaning ''.
// Samples and failures are indexed by (port, key, time), for one channel over time
// across runs.
//
// A file is ours when it has our mark and a version we write (1 to 3) and every table and
// index pollhost makes in that version exactly as pollhost makes it (SQLite keeps each one's CREATE
// statement: every column, type and constraint is compared), and no trigger or view: pollhost's
// schema has none, and one that another program put there would run inside pollhost. Tables and
// indexes of a person's own beside ours are left alone.
#pragma once

#include <sqlite3.h>

#include <string>

constexpr long long SampleApplicationId = 0x41445256;  // "ADRV"
constexpr int SampleSchemaVersion = 3;

// The statements that make the schema of version 1 in an empty file (the marks aside),
// what version 2 added to it, and what version 3 added. A file is brought up to the
// current version by running, in order, what the versions after its own added.
extern const char CreateSampleSchemaSql[];
extern const char CreatePortEventsSql[];
extern const char AddUnitsAndMeaningsSql[];
// What version `version` added to the one before it (2 or 3).
const char* SchemaAdditionOf(long long version);

struct SchemaJudgement {
  enum Verdict {
    Empty,    // no schema, no marks: pollhost makes it
    Ours,     // a file pollhost made: a new run goes into it
    Refused,  // anything else, for the reason given
  } Kind = Refused;
  std::string Why;        // for Refused: what the file is, in a person's words
  long long Version = 0;  // for Ours: the file's schema version
};

// Judges the file open on `connection`, reading only. False, with SQLite's error left
// on the connection, when the file cannot be read (not a database at all, a lock).
bool JudgeSampleSchema(sqlite3* connection, SchemaJudgement* judgement);
