/*
 * Starts instrument-sim, takes the device name from its first output line and stops it at the end,
 * unless the test already did.
 */
#include "host/testing/instrument_sim_process.h"

#include <gtest/gtest.h>

#include "host/testing/end_to_end_support.h"

namespace {

std::vector<std::string> Arguments(std::vector<std::string> options) {
  options.insert(options.begin(), {InstrumentSimPath, "--pty", "--static"});
  return options;
}

}  // namespace

Instruments::Instruments(std::vector<std::string> options) : program_(Arguments(options)) {
  std::string line;
  const std::string ready = "serving on ";
  // Without the expected prefix device_ stays empty, which the caller must check.
  if (program_.ReadLine(&line) && line.rfind(ready, 0) == 0) device_ = line.substr(ready.size());
}

Instruments::~Instruments() {
  if (running_) {
    EXPECT_EQ(program_.Stop(), 0);
  }
}

int Instruments::Stop() {
  running_ = false;
  return program_.Stop();
}
