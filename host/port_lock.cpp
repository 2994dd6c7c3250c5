/*
 * A timed lock made of a flag, a mutex and a condition variable: Acquire waits until the flag is
 * clear and sets it, Release clears it and wakes one waiter.
 */
#include "host/port_lock.h"

#include <chrono>

bool PortLock::Acquire(int timeoutMilliseconds) {
  std::unique_lock<std::mutex> hold(mutex_);
  if (!released_.wait_for(hold, std::chrono::milliseconds(timeoutMilliseconds),
                          [this] { return !held_; })) {
    return false;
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
