// A PostgreSQL 15 server of the benchmark's own (Debian's postgresql, its programs in
// POSTGRES_BIN_DIR): a cluster made by initdb in a fresh directory under /tmp, listening
// on 127.0.0.1 at a free port only, one user `pollhost` trusted there (a throw-away
// cluster on loopback). Run as nobody when started by root (PostgreSQL refuses root),
// ready when its log says so, stopped by its process id (also on Ctrl-C or SIGTERM) and
// its directory removed.
#pragma once

#include <sys/types.h>

#include <string>

class BenchPostgres {
 public:
  BenchPostgres();  // std::runtime_error when it does not come up
  ~BenchPostgres();
  BenchPostgres(const BenchPostgres&) = delete;
  BenchPostgres& operator=(const BenchPostgres&) = delete;

  // postgresql://pollhost@127.0.0.1:PORT/postgres
  std::string Url() const;

 private:
  std::string directory_;
  int port_ = 0;
  pid_t pid_ = -1;
  int log_ = -1;
};
