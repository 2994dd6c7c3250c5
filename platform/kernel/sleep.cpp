// Sleep on nanosleep: a signal that interrupts the wait does not shorten it.
#include "platform/kernel/sleep.h"

#include <sched.h>

#include <cerrno>
#include <ctime>

void Sleep(unsigned long milliseconds) {
  if (milliseconds == 0) {
    sched_yield();
    return;
  }
  timespec remaining;
  remaining.tv_sec = static_cast<time_t>(milliseconds / 1000);
  remaining.tv_nsec = static_cast<long>(milliseconds % 1000) * 1000000L;
  while (nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
  }
}
