// RunControl: how a polling run is asked to stop, and why it stopped.
//
// Port threads and the services the module calls cannot throw a HostFailure to main
// (see host_failure.h); they record it here. The first failure is kept, since later ones
// are usually its consequences, and recording one also asks every port to stop. The
// stop flag is a lock-free atomic, so a signal handler may set it.
#pragma once

#include <atomic>
#include <mutex>
#include <optional>
#include <string>

#include "host/base/host_failure.h"

class RunControl {
 public:
  void RequestStop() noexcept { stop_.store(true); }
  bool StopRequested() const noexcept { return stop_.load(); }
  // Records a failure (the first one is kept) and requests the stop.
  void Fail(const HostFailure& failure);
  bool Failed() const;
  std::string FailureMessage() const;
  // Throws the recorded failure, if there is one.
  void ThrowIfFailed() const;
  // Waits up to `milliseconds`; returns early (true) when a stop is requested.
  bool WaitForStop(int milliseconds) const;

 private:
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;
  std::optional<HostFailure> failure_;  // guarded by mutex_
};
