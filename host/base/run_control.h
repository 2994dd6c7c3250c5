// RunControl: how a polling run is asked to stop, and why it stopped.
//
// A stop request (Ctrl-C, or a fault) lets every port finish the cycle it is in. The
// request flag is a lock-free atomic, so a signal handler may set it.
#pragma once

#include <atomic>
#include <mutex>
#include <string>

class RunControl {
 public:
  void RequestStop() noexcept { stop_.store(true); }
  bool StopRequested() const noexcept { return stop_.load(); }
  // Records a fault of the host (the first one is kept) and requests the stop.
  void Fail(const std::string& message);
  bool Failed() const;
  std::string FailureMessage() const;
  // Waits up to `milliseconds`; returns early (true) when a stop is requested.
  bool WaitForStop(int milliseconds) const;

 private:
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;
  std::string failure_;  // guarded by mutex_
  bool failed_ = false;  // guarded by mutex_
};
