// How pollhost answers the signals that end a program.
//
// SIGINT (Ctrl-C) and SIGTERM ask the run to stop after its current cycle. The
// first Ctrl-C says so at once on standard error ("stopping after this cycle"); the stop
// request cuts short every wait for a reply still awaited (run_control.h), so the rest of
// the cycle passes at once and the run ends as usual, exit status 0: its summary shown,
// its database ended, its MQTT queue waited for. The run has a bound for that (SetBound;
// StopBoundMilliseconds by default): past it pollhost says so and ends at once. For a
// polling run SIGHUP asks for a reload instead (HangUp::Reloads, run_reload.h), which the
// run does between cycles; one that comes while the run stops is left alone. For the
// one-line commands, which have nothing to reload, SIGHUP stops as SIGTERM does.
//
// A second signal ends pollhost at once only when it is a person's second Ctrl-C (one that
// the terminal sends) or comes more than a second after the first: GNU timeout, systemd
// and a shell's `kill 0` signal the process and then its process group, and that second
// copy of the same stop is not counted. Ending at once gives the serial lines their
// settings back (and the terminal its screen, when the live view held it); the exit status
// is 128 + the signal's number (130 for Ctrl-C), as a shell reports a program that a
// signal ended. A signal that pollhost was started with ignored (SIGHUP under nohup) stays
// ignored.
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
// held off until the run has ended. Windows has no SIGHUP: a changed config or table
// takes a restart there, and output files are rotated by stopping and starting the run.
//
// In force while a StopSignals lives: it is made before the run's first line is opened
// and its first thread started, and ends after the last line is closed.
#pragma once

#if !defined(_WIN32)
#include <signal.h>

#include <atomic>
#include <thread>
#endif

#include "host/base/run_control.h"

// What a stopping run has to end by itself, beyond the wait for an MQTT broker: the cycle
// cut short, the outputs' queues written out, the database ended.
constexpr int StopBoundMilliseconds = 30000;

// What SIGHUP asks of the run.
enum class HangUp { Stops, Reloads };

class StopSignals {
 public:
  // HostFailure (HostFault) when the system gives no way to watch the signals.
  explicit StopSignals(RunControl& control, HangUp hangUp = HangUp::Stops);
  ~StopSignals();  // the signals' usual actions again
  // How long a stopping run may take to end by itself.
  void SetBound(int milliseconds);
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

 private:
#if !defined(_WIN32)
  void Watch();

  RunControl& control_;
  const HangUp hangUp_;
  sigset_t previousMask_;
  int signals_ = -1;        // signalfd of the three
  int quit_[2] = {-1, -1};  // readable: the watching thread ends
  std::atomic<int> boundMilliseconds_{StopBoundMilliseconds};
  std::thread watcher_;
#endif
};
