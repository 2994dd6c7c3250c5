#include "host/base/run_control.h"

#include <cerrno>
#include <chrono>
#include <cstring>

#include "common/deadline.h"

#if defined(_WIN32)
#include <algorithm>
#include <thread>
#else
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#endif

static_assert(std::atomic<bool>::is_always_lock_free, "a signal handler sets the stop flag");

#if defined(_WIN32)
// Windows: the flag alone. Its serial lines do not wait on a descriptor (their waits end
// at their time-out), and the pause between cycles looks at the flag in slices.
RunControl::RunControl() = default;
RunControl::~RunControl() = default;

void RunControl::RequestStop() noexcept { stop_.store(true); }
int RunControl::LineStopDescriptor() { return stopPipe_[0]; }
#else
RunControl::RunControl() {
  if (pipe2(stopPipe_, O_CLOEXEC | O_NONBLOCK) != 0) {
    throw HostFailure::HostFault(std::string("cannot make the stop pipe: ") + std::strerror(errno));
  }
}

RunControl::~RunControl() {
  close(stopPipe_[0]);
  close(stopPipe_[1]);
  for (int pipe = 0; pipe < lineStopPipes_.load(); ++pipe) {
    close(lineStopReadEnds_[pipe]);
    close(lineStopWriteEnds_[pipe].load());
  }
}

void RunControl::RequestStop() noexcept {
  if (stop_.exchange(true)) return;
  const int saved = errno;  // a signal handler must leave errno as it found it
  const char byte = 0;
  (void)!write(stopPipe_[1], &byte, 1);
  const int pipes = lineStopPipes_.load();
  for (int pipe = 0; pipe < pipes; ++pipe) (void)!write(lineStopWriteEnds_[pipe].load(), &byte, 1);
  errno = saved;
}

int RunControl::LineStopDescriptor() {
  std::lock_guard<std::mutex> hold(mutex_);
  const int line = linesGiven_++;
  const int pipes = lineStopPipes_.load();
  if (line < LineStopPipes && pipes == line) {
    int ends[2] = {-1, -1};
    if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return stopPipe_[0];
    lineStopReadEnds_[pipes] = ends[0];
    lineStopWriteEnds_[pipes].store(ends[1]);
    lineStopPipes_.store(pipes + 1);
    // A stop requested before the pipe was counted has not written to it.
    if (stop_.load()) {
      const char byte = 0;
      (void)!write(ends[1], &byte, 1);
    }
    return ends[0];
  }
  return pipes == 0 ? stopPipe_[0] : lineStopReadEnds_[line % pipes];
}
#endif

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
  const DeadlineClock::time_point deadline = DeadlineAfter(std::chrono::milliseconds(milliseconds));
  while (!StopRequested()) {
    const int left = MillisecondsLeft(deadline);
    if (left == 0) return false;
#if defined(_WIN32)
    constexpr int SliceMilliseconds = 20;
    std::this_thread::sleep_for(std::chrono::milliseconds(std::min(left, SliceMilliseconds)));
#else
    pollfd stop{stopPipe_[0], POLLIN, 0};
    poll(&stop, 1, left);  // woken by the stop, the time, or a signal: the loop decides
#endif
  }
  return true;
}

void RunControl::RequestReload() {
  {
    std::lock_guard<std::mutex> hold(reloadMutex_);
    ++reloadsAsked_;
  }
  reloadChanged_.notify_all();
}

void RunControl::Notify() {
  // Taken and left, so that a waiter between its look at `ended` and its wait sees it.
  { std::lock_guard<std::mutex> hold(reloadMutex_); }
  reloadChanged_.notify_all();
}

bool RunControl::WaitForReloadOr(const std::function<bool()>& ended) {
  std::unique_lock<std::mutex> hold(reloadMutex_);
  reloadChanged_.wait(hold, [&] { return reloadsAsked_ > 0 || ended(); });
  if (ended()) return false;  // nothing left to reload
  reloadsAsked_ = 0;
  return true;
}
