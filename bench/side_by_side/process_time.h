// What the side-by-side benchmark learns of the processes it runs beyond their frames:
// the processor time each took, and room for the descriptors of many ports.
#pragma once

#include <sys/types.h>

// Waits for the child `pid` to end, puts its wait status into `status` and returns the
// processor time it took, user and system, in seconds (its threads included; its own
// children are not counted). std::runtime_error when it cannot be waited for.
double WaitForProcess(pid_t pid, int* status);

// Raises the soft limit of open descriptors, as far as the hard limit lets, to at least
// `descriptors`; the programs this one starts inherit it. std::runtime_error when the
// hard limit is lower.
void EnsureOpenFileLimit(long descriptors);
