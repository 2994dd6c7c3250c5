// Reading (and tampering with) a database that --db wrote, for tests: through SQLite
// itself, on a connection of the test's own.
#pragma once

#include <string>
#include <vector>

// One cell of a result row, as SQLite holds it.
struct SqlCell {
  enum Kind { Null, Integer, Real, Text } Type = Null;
  long long IntegerValue = 0;
  double RealValue = 0;
  std::string TextValue;
};
using SqlRow = std::vector<SqlCell>;

// A path in the test's scratch directory for a database of that name, with no file (nor
// write-ahead log) left there by an earlier run of the test.
std::string FreshDatabasePath(const std::string& name);

// Every row the query gives; a query that fails fails the test (and gives no rows).
std::vector<SqlRow> QueryDatabase(const std::string& path, const std::string& sql);
// One integer: the first column of the first row (count(*), a pragma).
long long QueryInteger(const std::string& path, const std::string& sql);
// Runs statements that give no rows; failing them fails the test.
void ExecuteOnDatabase(const std::string& path, const std::string& sql);
