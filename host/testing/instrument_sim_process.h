// instrument-sim as a separate process for the end-to-end tests: serving a new
// pseudo-terminal with its values held still (--static), ready once it has named the
// device, stopped by its id when the test ends.
#pragma once

#include <string>
#include <vector>

#include "host/testing/subprocess.h"

class Instruments {
 public:
  // `options`: instrument-sim's options besides --pty and --static.
  explicit Instruments(std::vector<std::string> options);
  ~Instruments();  // stops it, expecting exit status 0, unless the test did
  Instruments(const Instruments&) = delete;
  Instruments& operator=(const Instruments&) = delete;

  // The pseudo-terminal it serves ("/dev/pts/N"); empty when it did not start.
  const std::string& Device() const { return device_; }
  // Stops it by its id; its exit status.
  int Stop();

 private:
  RunningProgram program_;
  std::string device_;
  bool running_ = true;
};
