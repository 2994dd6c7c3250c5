// Test support: Debian's ser2net, the device server users put next to their instruments,
// started by the test with a configuration of its own: each connection joins a TCP port
// on 127.0.0.1 (raw, or telnet with RFC 2217) to a serial device (instrument-sim's
// pseudo-terminal). It does not detach, takes no lock files, and is stopped by its
// process id. It says nothing when it is ready, so Start probes each of its ports until
// it takes a connection.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "host/testing/subprocess.h"

struct Ser2netConnection {
  int Port = 0;  // on 127.0.0.1
  bool Rfc2217 = false;
  std::string Device;
};

class Ser2net {
 public:
  explicit Ser2net(std::vector<Ser2netConnection> connections);
  ~Ser2net();  // stops it if it runs
  Ser2net(const Ser2net&) = delete;
  Ser2net& operator=(const Ser2net&) = delete;

  // Writes the configuration, starts ser2net and waits until every port takes a
  // connection. False, with the test failed, when it does not come up.
  bool Start();
  // Stops it by its id (SIGTERM) and reaps it.
  void Stop();

 private:
  std::vector<Ser2netConnection> connections_;
  std::unique_ptr<RunningProgram> program_;
};
