// What a --db argument names: a SQLite file, or a PostgreSQL database a server keeps.
//
// PostgreSQL is named by libpq's two forms of a connection text, and by nothing else:
//     postgresql://[USER@]HOST[:PORT]/DBNAME[?sslmode=...]   (postgres:// alike)
//     host=HOST port=PORT dbname=DBNAME user=USER sslmode=...   (libpq's key=value form)
// The key=value form is told by its start: a word of letters and '_' followed by '='
// (spaces may stand around the '='). Everything else is a SQLite file. So that no odd
// file name turns into a connection and no connection text into a file, a file whose
// name starts like either is named with its directory in front (./host=plant.db), and a
// key=value text whose word is not one of libpq's is refused as such, not taken as a file.
#pragma once

#include <string>

enum class DatabaseKind { SqliteFile, Postgres };

DatabaseKind KindOfDatabaseTarget(const std::string& target);
