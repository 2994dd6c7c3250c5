#include "host/ports/port_lock.h"

#include <chrono>

bool PortLock::Acquire(int timeoutMilliseconds) {
  std::unique_lock<std::mutex> hold(mutex_);
  if (held_) {
    // Counted under the mutex, which the wait below gives up only once asleep.
    ++waiting_;
    bool released = released_.wait_for(hold, std::chrono::milliseconds(timeoutMilliseconds),
                                       [this] { return !held_; });
    --waiting_;
    if (!released) return false;
  }
  held_ = true;
  return true;
}

void PortLock::Release() {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    held_ = false;
  }
  released_.notify_one();
}

int PortLock::Waiting() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return waiting_;
}
