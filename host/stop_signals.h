// How pollhost answers the signals that end a program.
//
// SIGINT (Ctrl-C), SIGTERM and SIGHUP ask the run to stop after its current cycle. The
// first Ctrl-C says so at once on standard error ("stopping after this cycle"); the stop
// request cuts short every wait for a reply still awaited (run_control.h), so the rest of
// the cycle passes at once and the run ends as usual, exit status 0. A second one of
// these signals ends pollhost at once: the serial lines get their settings back (and the
// terminal its screen, when the live view held it) and the exit status is 128 + the signal's number
// (130 for Ctrl-C), as a shell reports a program that a signal ended. A signal that pollhost was
// started with ignored (SIGHUP under nohup) stays ignored.
//
// The three are blocked in every thread of the run and taken by one watching thread
// (signalfd), so that they are answered at once whatever the other threads are doing
// (waiting for a line, for output that nobody reads, for each other), and the answer
// runs as ordinary code. SIGQUIT and SIGPIPE end pollhost as they always do, after a
// handler has given the serial lines their settings back (and the screen). (SIGKILL cannot be
// caught: a line left by it keeps pollhost's settings.)
//
// On Windows the console's Ctrl-C and Ctrl-Break are these signals (stop_signals_windows.cpp):
// the first asks the run to stop, the second ends pollhost at once with exit status 130
// (its serial lines are left as they are, the screen given back); closing the console
// window stops the run, and the system, which ends the process once the handler returns, is
// held off until the run has ended.
//
// In force while a StopSignals lives: it is made before the run's first line is opened
// and its first thread started, and ends after the last line is closed.
#pragma once

#if !defined(_WIN32)
#include <signal.h>

#include <thread>
#endif

#include "host/base/run_control.h"

class StopSignals {
 public:
  // HostFailure (HostFault) when the system gives no way to watch the signals.
  explicit StopSignals(RunControl& control);
  ~StopSignals();  // the signals' usual actions again
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

 private:
#if !defined(_WIN32)
  void Watch();

  RunControl& control_;
  sigset_t previousMask_;
  int signals_ = -1;        // signalfd of the three stopping signals
  int quit_[2] = {-1, -1};  // readable: the watching thread ends
  std::thread watcher_;
#endif
};
