#include "host/outputs/output_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "host/base/host_failure.h"
#include "host/base/open_flags.h"

void ClaimOutputFile(const std::string& path, bool force, const std::string& what) {
  if (force) return;
  // O_EXCL: the check and the creation are one step, so no other file can slip in.
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | PlainFileFlags, 0666);
  if (fd >= 0) {
    close(fd);
    return;
  }
  if (errno == EEXIST) throw HostFailure::BadUse(path + ": already exists (--force overwrites it)");
  throw HostFailure::HostFault(path + ": " + what + ": " + std::strerror(errno));
}

std::unique_ptr<std::ofstream> CreateOutputStream(const std::string& path, bool force,
                                                  const std::string& what) {
  ClaimOutputFile(path, force, what);
  errno = 0;
  auto file = std::make_unique<std::ofstream>(path, std::ios::binary | std::ios::trunc);
  if (!*file) {
    throw HostFailure::HostFault(path + ": " + what +
                                 (errno != 0 ? std::string(": ") + std::strerror(errno) : ""));
  }
  return file;
}
