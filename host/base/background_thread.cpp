#include "host/base/background_thread.h"

#include <pthread.h>
#include <sched.h>
#include <signal.h>

#include <system_error>

#include "host/base/host_failure.h"

std::thread StartBackgroundThread(std::function<void()> body, const std::string& what) {
#if !defined(_WIN32)
  sigset_t all, previous;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &previous);
#endif
  std::thread thread;
  try {
    thread = std::thread(std::move(body));
  } catch (const std::system_error& error) {
#if !defined(_WIN32)
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
#endif
    throw HostFailure::HostFault(what + ": cannot start its thread: " + error.what());
  }
#if !defined(_WIN32)
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
#endif
  return thread;
}

void ScheduleBehindThePorts(bool behind) {
#if defined(__linux__)
  sched_param parameters{};
  pthread_setschedparam(pthread_self(), behind ? SCHED_OTHER : SCHED_IDLE, &parameters);
#else
  (void)behind;
#endif
}

void ScheduleBehindThePorts(std::thread& thread, bool behind) {
#if defined(__linux__)
  sched_param parameters{};
  pthread_setschedparam(thread.native_handle(), behind ? SCHED_OTHER : SCHED_IDLE, &parameters);
#else
  (void)thread;
  (void)behind;
#endif
}
