#include "host/base/close_on_exec.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

void MarkDescriptorsCloseOnExec() {
  DIR* directory = opendir("/proc/self/fd");  // itself opened close-on-exec
  if (directory == nullptr) return;
  const int own = dirfd(directory);
  while (const dirent* entry = readdir(directory)) {
    char* end = nullptr;
    const long descriptor = std::strtol(entry->d_name, &end, 10);
    if (end == entry->d_name || *end != '\0' || descriptor <= STDERR_FILENO || descriptor == own)
      continue;
    const int flags = fcntl(static_cast<int>(descriptor), F_GETFD);
    if (flags >= 0 && (flags & FD_CLOEXEC) == 0)
      fcntl(static_cast<int>(descriptor), F_SETFD, flags | FD_CLOEXEC);
  }
  closedir(directory);
}
