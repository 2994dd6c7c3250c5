// A secret that pollhost takes from its environment (the MQTT password), held so that it
// leaks nowhere else:
// - read once, then taken out of the environment: the variable is unset, so programs
//   started later do not get it, and its text in the process's environment block is
//   overwritten, so that /proc/PID/environ no longer shows it;
// - from then on, for the rest of the run, the process is not dumpable (Linux
//   prctl(PR_SET_DUMPABLE, 0)): no core dump (SIGQUIT, an abort) holds the secret or the
//   copies a library made of it, and no debugger of the same user attaches. Ending the
//   run hard still works as ever; only the core dump is not written.
// Windows keeps no core dumps of its own: there the variable is only removed.
// Call it before other threads read the environment.
#pragma once

#include <optional>
#include <string>

// The value of the environment variable `name` if it is set and not empty, taken as
// described above; nullopt (and nothing changed) otherwise.
std::optional<std::string> TakeSecretFromEnvironment(const char* name);
