#include "host/base/environment_secret.h"

#include <cstdlib>
#include <cstring>

#if defined(_WIN32)
#include <stdlib.h>
#else
#include <sys/prctl.h>
#endif

namespace {

// Overwrites `length` bytes in a way the compiler may not leave out as a dead store.
void Overwrite(char* text, std::size_t length) {
  volatile char* bytes = text;
  for (std::size_t i = 0; i < length; ++i) bytes[i] = '\0';
}

}  // namespace

std::optional<std::string> TakeSecretFromEnvironment(const char* name) {
  char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
#if !defined(_WIN32)
  // Before the copy exists, so that no moment holds a dumpable copy.
  prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
#endif
  std::string secret(value);
  Overwrite(value, secret.size());
#if defined(_WIN32)
  _putenv_s(name, "");
#else
  unsetenv(name);
#endif
  return secret;
}
