/*
 * Wraps two kernel services that report through errno and turns their failures into exceptions.
 * One reaps a child and adds up its processor time, the other lifts the soft open-file limit of
 * this process.
 */
#include "bench/side_by_side/process_time.h"

#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

namespace {

double Seconds(const timeval& time) {
  // 1 s and 250000 us give 1.25.
  return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) * 1e-6;
}

}  // namespace

double WaitForProcess(pid_t pid, int* status) {
  rusage usage{};
  // A signal may interrupt the wait, which is then taken up again. Success reaps the child, so a
  // pid can be waited for once.
  while (wait4(pid, status, 0, &usage) < 0) {
    if (errno != EINTR) {
      throw std::runtime_error(std::string("cannot wait for a child process: ") +
                               std::strerror(errno));
    }
  }
  return Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
}

void EnsureOpenFileLimit(long descriptors) {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) {
    throw std::runtime_error(std::string("cannot read the open-file limit: ") +
                             std::strerror(errno));
  }
  const auto wanted = static_cast<rlim_t>(descriptors);
  // A limit that is high enough stays as it is; it is never lowered.
  if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= wanted) return;
  if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < wanted) {
    throw std::runtime_error("the cases need " + std::to_string(descriptors) +
                             " open files, the hard limit allows " +
                             std::to_string(limit.rlim_max) + " (ulimit -Hn)");
  }
  // rlim_max goes back unchanged, so no privilege is needed.
  limit.rlim_cur = wanted;
  if (setrlimit(RLIMIT_NOFILE, &limit) != 0) {
    throw std::runtime_error(std::string("cannot raise the open-file limit: ") +
                             std::strerror(errno));
  }
}
