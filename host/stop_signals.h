// How pollhost answers the signals that end a program.
//
// SIGINT (Ctrl-C), SIGTERM and SIGHUP ask the run to stop after its current cycle. The
// first Ctrl-C says so at once on standard error ("stopping after this cycle"); the stop
// request cuts short every wait for a reply still awaited (run_control.h), so the rest of
// the cycle passes at once and the run ends as usual, exit status 0. A second one of
// these signals ends pollhost at once: the serial lines get their settings back and the
// exit status is 128 + the signal's number (130 for Ctrl-C), as a shell reports a
// program that a signal ended. SIGQUIT and SIGPIPE end pollhost as they always do, after
// the serial lines got their settings back. (SIGKILL cannot be caught: a line left by it
// keeps pollhost's settings.)
//
// The handlers are in place while a StopSignals lives: from before a run opens its first
// line until its last line is closed.
#pragma once

#include "host/base/run_control.h"

class StopSignals {
 public:
  explicit StopSignals(RunControl& control);
  ~StopSignals();  // the signals' usual actions again
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;
};
