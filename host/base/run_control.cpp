#include "host/base/run_control.h"

#include <algorithm>
#include <chrono>
#include <thread>

void RunControl::Fail(const HostFailure& failure) {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    if (!failure_) failure_ = failure;
  }
  RequestStop();
}

bool RunControl::Failed() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return failure_.has_value();
}

std::string RunControl::FailureMessage() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return failure_ ? failure_->what() : "";
}

void RunControl::ThrowIfFailed() const {
  std::lock_guard<std::mutex> hold(mutex_);
  if (failure_) throw *failure_;
}

bool RunControl::WaitForStop(int milliseconds) const {
  // Sliced, since a signal handler can set the flag but cannot wake a condition variable.
  constexpr int SliceMilliseconds = 20;
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  while (!StopRequested()) {
    auto now = std::chrono::steady_clock::now();
    if (now >= until) return false;
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
        until - now, std::chrono::milliseconds(SliceMilliseconds)));
  }
  return true;
}
