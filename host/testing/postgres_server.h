// Test support: a PostgreSQL 15 server of the test's own (Debian's postgresql), for the
// PostgreSQL store's tests and benchmark.
//
// The cluster is made with initdb in a fresh directory under /tmp, with one user,
// `pollhost`, whose password (Password) only scram-sha-256 accepts, on the unix socket
// in that directory and on 127.0.0.1 at a port the system chose free. PostgreSQL refuses
// to run as root: started by root, initdb and the server run as `nobody` (setpriv, which
// changes the user and then runs the program itself, so that the server's id is the one
// started here), and the directory is given to it. The server is started as a program
// of its own (not through pg_ctl), ready when its log says so (read line by line,
// nothing sleeps to wait), and stopped by its id: fast (SIGINT), immediate (SIGQUIT, a
// crash that the next start recovers from) or smart. The directory is removed with the
// object, also when a test failed.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "host/testing/subprocess.h"

struct pg_conn;

class TestPostgresServer {
 public:
  static constexpr char User[] = "pollhost";
  static constexpr char Password[] = "Pg-test-7f3a9c-sEcret";

  TestPostgresServer();   // makes the cluster; Made() says whether it could
  ~TestPostgresServer();  // stops the server if it runs, removes the directory
  TestPostgresServer(const TestPostgresServer&) = delete;
  TestPostgresServer& operator=(const TestPostgresServer&) = delete;

  bool Made() const { return made_; }
  int Port() const { return port_; }
  // Starts the server and waits until it takes connections. False, with the test failed,
  // when it does not.
  bool Start();
  enum class Shutdown { Fast, Immediate };
  // Stops it by its id and reaps it.
  void Stop(Shutdown how = Shutdown::Fast);

  // A new database of that name (the server's cluster is the test's own).
  bool CreateDatabase(const std::string& name);
  // postgresql://pollhost@127.0.0.1:PORT/NAME, as pollhost is given it.
  std::string Url(const std::string& database) const;
  // A connection of the test's own over the unix socket, with the password; null, with the
  // test failed, when it cannot connect.
  pg_conn* Connect(const std::string& database) const;
  // Runs `sql` and returns its rows, every value as text ("" for NULL); fails the test on
  // an error.
  std::vector<std::vector<std::string>> QueryRows(const std::string& database,
                                                  const std::string& sql) const;
  // The first column of the first row ("" when there is none).
  std::string QueryValue(const std::string& database, const std::string& sql) const;
  // Runs statements, failing the test on an error.
  void Execute(const std::string& database, const std::string& sql) const;

 private:
  std::string directory_;
  int port_ = 0;
  bool made_ = false;
  bool asNobody_ = false;
  std::unique_ptr<RunningProgram> server_;
};
