// A mosquitto broker of the benchmark's own (Debian's mosquitto, MOSQUITTO_BROKER_PATH):
// on a free loopback port, anonymous, without persistence, no subscriber. It is ready
// when its log says it runs (read line by line, nothing sleeps to wait) and stopped by
// its process id, also when the program is ended by Ctrl-C or SIGTERM.
#pragma once

#include <sys/types.h>

#include <string>

class BenchBroker {
 public:
  // Starts the broker with its configuration in `scratchDirectory`. std::runtime_error
  // when it does not come up.
  explicit BenchBroker(const std::string& scratchDirectory);
  ~BenchBroker();  // stops it (SIGTERM, by its id) and reaps it
  BenchBroker(const BenchBroker&) = delete;
  BenchBroker& operator=(const BenchBroker&) = delete;

  int Port() const { return port_; }
  // "mqtt://127.0.0.1:PORT/bench"
  std::string Url() const;

 private:
  int port_ = 0;
  pid_t pid_ = -1;
  int log_ = -1;  // the reading end of its standard error
  std::string configPath_;
};
