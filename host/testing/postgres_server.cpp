/*
 * Builds a throwaway PostgreSQL cluster, runs its server as a child process and queries it through
 * libpq. The constructor prepares the directory, the password file and the port. Start can then
 * run the server, and the query helpers need it running. Each helper opens a connection of its own
 * through Connect and closes it again, so no session state carries over from one call to the next.
 * Errors are reported as test failures.
 */
#include "host/testing/postgres_server.h"

#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <pwd.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "host/testing/loopback_port.h"

namespace {

constexpr char ServerPrograms[] = POSTGRES_BIN_DIR;

// `arguments` led by setpriv when the programs must run as nobody.
std::vector<std::string> AsServerUser(bool asNobody, std::vector<std::string> arguments) {
  if (!asNobody) return arguments;
  std::vector<std::string> led = {"/usr/bin/setpriv", "--reuid=nobody", "--regid=nogroup",
                                  "--clear-groups", "--"};
  led.insert(led.end(), arguments.begin(), arguments.end());
  return led;
}

}  // namespace

TestPostgresServer::TestPostgresServer() {
  // A writable array, because mkdtemp replaces the X's in place with the name it made.
  char pattern[] = "/tmp/asciidrv-postgres-XXXXXX";
  if (mkdtemp(pattern) == nullptr) {
    ADD_FAILURE() << "cannot make a directory for the server";
    return;
  }
  directory_ = pattern;
  // Decided once here, so that initdb and each later Start run as the same user, the one that owns
  // the data.
  asNobody_ = geteuid() == 0;
  if (asNobody_) {
    const passwd* nobody = getpwnam("nobody");
    if (nobody == nullptr || chown(directory_.c_str(), nobody->pw_uid, nobody->pw_gid) != 0) {
      ADD_FAILURE() << "cannot give " << directory_ << " to nobody";
      return;
    }
  }
  {
    // The block closes the stream, so the password is on file before initdb reads it.
    std::ofstream password(directory_ + "/password");
    password << Password << "\n";
  }
  // Written by root after the directory changed hands, the file still belongs to root and needs
  // its own chown.
  if (asNobody_) {
    const passwd* nobody = getpwnam("nobody");
    if (chown((directory_ + "/password").c_str(), nobody->pw_uid, nobody->pw_gid) != 0) {
      ADD_FAILURE() << "cannot give the password file to nobody";
      return;
    }
  }
  ProgramRun made = RunProgram(AsServerUser(
      asNobody_, {std::string(ServerPrograms) + "/initdb", "-D", directory_ + "/data", "-U", User,
                  "--pwfile=" + directory_ + "/password", "--auth=scram-sha-256", "--encoding=UTF8",
                  "--locale=C", "--no-sync", "--no-instructions"}));
  if (made.ExitStatus != 0) {
    ADD_FAILURE() << "initdb: " << made.Out << made.Err;
    return;
  }
  LoopbackPort free;
  port_ = free.Port();
  // Set last: after any early return above it stays false and Start refuses to run.
  made_ = true;
}

TestPostgresServer::~TestPostgresServer() {
  // The data is about to be deleted, so an orderly shutdown would gain nothing.
  if (server_) Stop(Shutdown::Immediate);
  // directory_ is set as soon as the directory exists, so a cluster left half made is removed too.
  if (!directory_.empty()) RunProgram({"/bin/rm", "-rf", directory_});
}

bool TestPostgresServer::Start() {
  if (!made_) return false;
  // The log goes to standard error, joined to the standard output read here. fsync off:
  // a test's data need not survive the machine's crash, and an immediate shutdown still
  // recovers from the write-ahead log.
  std::vector<std::string> server = AsServerUser(
      asNobody_, {std::string(ServerPrograms) + "/postgres", "-D", directory_ + "/data", "-k",
                  directory_, "-p", std::to_string(port_), "-c", "listen_addresses=127.0.0.1", "-c",
                  "fsync=off", "-c", "logging_collector=off", "-c", "max_connections=40"});
  // The last "sh" becomes $0, so "$@" starts at the server's own program. exec keeps the process
  // id, so Stop's signals reach the server and not a shell.
  std::vector<std::string> command = {"/bin/sh", "-c", "exec \"$@\" 2>&1", "sh"};
  command.insert(command.end(), server.begin(), server.end());
  server_ = std::make_unique<RunningProgram>(command);
  std::string line;
  // The 60 seconds apply to each line, not to the whole start. ReadLine also returns false when
  // the output ends, as when the server exits early.
  while (server_->ReadLine(&line, 60)) {
    if (line.find("database system is ready to accept connections") != std::string::npos)
      return true;
  }
  ADD_FAILURE() << "the PostgreSQL server did not come up (last line: " << line << ")";
  return false;
}

void TestPostgresServer::Stop(Shutdown how) {
  if (!server_) return;
  server_->Signal(how == Shutdown::Fast ? SIGINT : SIGQUIT);
  std::string rest;
  server_->Wait(&rest, 60);
  server_.reset();
}

std::string TestPostgresServer::Url(const std::string& database) const {
  return std::string("postgresql://") + User + "@127.0.0.1:" + std::to_string(port_) + "/" +
         database;
}

pg_conn* TestPostgresServer::Connect(const std::string& database) const {
  const char* keywords[] = {"host", "port", "user", "password", "dbname", nullptr};
  const std::string port = std::to_string(port_);
  // Pairs with keywords by position. A host that starts with a slash is a socket directory to
  // libpq, and the port is still needed because it is part of the socket's file name.
  const char* values[] = {directory_.c_str(), port.c_str(),     User,
                          Password,           database.c_str(), nullptr};
  PGconn* connection = PQconnectdbParams(keywords, values, 0);
  if (PQstatus(connection) != CONNECTION_OK) {
    ADD_FAILURE() << "cannot connect to the test's server: " << PQerrorMessage(connection);
    // libpq hands back an object for a failed connection too, and it must be freed. On success the
    // caller has to call PQfinish.
    PQfinish(connection);
    return nullptr;
  }
  return connection;
}

std::vector<std::vector<std::string>> TestPostgresServer::QueryRows(const std::string& database,
                                                                    const std::string& sql) const {
  std::vector<std::vector<std::string>> rows;
  PGconn* connection = Connect(database);
  if (connection == nullptr) return rows;
  PGresult* result = PQexec(connection, sql.c_str());
  if (PQresultStatus(result) != PGRES_TUPLES_OK) {
    ADD_FAILURE() << sql << ": " << PQresultErrorMessage(result);
  } else {
    for (int row = 0; row < PQntuples(result); ++row) {
      std::vector<std::string>& values = rows.emplace_back();
      for (int column = 0; column < PQnfields(result); ++column)
        values.push_back(PQgetisnull(result, row, column) ? "" : PQgetvalue(result, row, column));
    }
  }
  PQclear(result);
  PQfinish(connection);
  return rows;
}

std::string TestPostgresServer::QueryValue(const std::string& database,
                                           const std::string& sql) const {
  std::vector<std::vector<std::string>> rows = QueryRows(database, sql);
  return rows.empty() || rows[0].empty() ? "" : rows[0][0];
}

void TestPostgresServer::Execute(const std::string& database, const std::string& sql) const {
  PGconn* connection = Connect(database);
  if (connection == nullptr) return;
  PGresult* result = PQexec(connection, sql.c_str());
  const ExecStatusType status = PQresultStatus(result);
  // Statements without rows end in PGRES_COMMAND_OK, queries in PGRES_TUPLES_OK.
  if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
    ADD_FAILURE() << sql << ": " << PQresultErrorMessage(result);
  PQclear(result);
  PQfinish(connection);
}

bool TestPostgresServer::CreateDatabase(const std::string& name) {
  // Run from the database initdb makes, since creating one needs a connection to another. The name
  // is unquoted, so PostgreSQL folds capitals to lower case.
  Execute("postgres", "CREATE DATABASE " + name);  // the tests' own names
  return !testing::Test::HasFailure();
}
