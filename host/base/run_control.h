// RunControl: how a polling run is asked to stop, and why it stopped.
//
// Port threads and the services the module calls cannot throw a HostFailure to main
// (see host_failure.h); they record it here. The first failure is kept, since later ones
// are usually its consequences, and recording one also asks every port to stop.
//
// A stop request is a lock-free flag plus one byte written to a pipe, both safe from a
// signal handler. The pipe's read end (StopDescriptor) becomes readable at the request
// and stays so: a wait that polls it beside a line (a serial port's read) or alone (the
// pause between cycles) ends at once.
//
// A reload request (SIGHUP, from the signal-watching thread) is counted here too; the
// thread that runs the polling waits for it or for its ports to end (WaitForReloadOr)
// and does the reload itself, so that no port thread and no signal handler does any of
// its work.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "host/base/host_failure.h"

class RunControl {
 public:
  RunControl();  // HostFailure (HostFault) when the system gives no pipe
  ~RunControl();
  RunControl(const RunControl&) = delete;
  RunControl& operator=(const RunControl&) = delete;

  // Async-signal-safe.
  void RequestStop() noexcept;
  bool StopRequested() const noexcept { return stop_.load(); }
  // Readable once a stop has been requested; never read from. -1 on Windows, which has
  // none.
  int StopDescriptor() const noexcept { return stopPipe_[0]; }
  // A descriptor like StopDescriptor for the waits of one line. Every exchange of a line
  // waits on its stop descriptor beside the line, and the system takes a lock of that
  // descriptor's for each wait: the lines share a few pipes (LineStopPipes, made as they
  // are asked for), not all the one. StopDescriptor where the system gives no more pipes,
  // and on Windows. Closed with the RunControl.
  int LineStopDescriptor();
  // Records a failure (the first one is kept) and requests the stop.
  void Fail(const HostFailure& failure);
  bool Failed() const;
  std::string FailureMessage() const;
  // Throws the recorded failure, if there is one.
  void ThrowIfFailed() const;
  // Waits up to `milliseconds`; returns early (true) when a stop is requested.
  bool WaitForStop(int milliseconds) const;

  // Asks for a reload (from ordinary code: not async-signal-safe).
  void RequestReload();
  // Wakes WaitForReloadOr to look at its condition again.
  void Notify();
  // Waits until a reload is asked for (true: the requests so far are taken, one reload
  // answers them all) or `ended` is true (false), looked at whenever Notify is called.
  bool WaitForReloadOr(const std::function<bool()>& ended);

 private:
  // Pipes the lines' waits share, at most: a lock of each is taken by a few lines' waits
  // at once, and a run of many lines keeps few descriptors for them.
  static constexpr int LineStopPipes = 32;

  std::atomic<bool> stop_{false};
  int stopPipe_[2] = {-1, -1};
  // Written by RequestStop (a signal handler) as far as lineStopPipes_ counts; a pipe is
  // counted once both ends are in place.
  std::atomic<int> lineStopWriteEnds_[LineStopPipes] = {};
  int lineStopReadEnds_[LineStopPipes] = {};
  std::atomic<int> lineStopPipes_{0};
  int linesGiven_ = 0;  // guarded by mutex_
  mutable std::mutex mutex_;
  std::optional<HostFailure> failure_;  // guarded by mutex_
  std::mutex reloadMutex_;
  std::condition_variable reloadChanged_;
  int reloadsAsked_ = 0;  // guarded by reloadMutex_
};
