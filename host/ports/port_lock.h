// PortLock: a port's exclusive use during one exchange, as LockPort hands it out.
//
// Acquire waits at most the time-out and answers whether the caller now holds the port.
// Release of a port that is not held does nothing, so a caller's stray release cannot
// break the port for the next user.
#pragma once

#include <condition_variable>
#include <mutex>

class PortLock {
 public:
  bool Acquire(int timeoutMilliseconds);
  void Release();
  // How many callers are waiting in Acquire now. A caller counted here has gone to sleep
  // for the lock, so a Release after it wakes that caller.
  int Waiting() const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable released_;
  bool held_ = false;  // guarded by mutex_
  int waiting_ = 0;    // guarded by mutex_
};
