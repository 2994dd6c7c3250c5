/*
 * Checks that a path can hold a database, creating an empty file when none is there, and notes the
 * file's device and inode. The descriptor is closed again, so a claim is just that identity:
 * StillTheClaimedFile compares the path with it later, and ReleaseCreatedFile does so before it
 * unlinks. Refusals are thrown as HostFailure, BadUse for an empty path or a directory and
 * HostFault otherwise.
 */
#include "host/outputs/database/database_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "host/base/host_failure.h"
#include "host/base/open_flags.h"

namespace {

[[noreturn]] void CannotOpen(const std::string& path, const std::string& reason) {
  throw HostFailure::HostFault(path + ": cannot open the database: " + reason);
}

// "runs/t.db" gives "runs", "/t.db" gives "/" and a bare "t.db" gives ".".
std::string DirectoryOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

const char NoLinks[] = " is a symbolic link; --db does not follow one (name the file itself)";

}  // namespace

ClaimedDatabaseFile ClaimDatabaseFile(const std::string& path) {
  if (path.empty()) throw HostFailure::BadUse("--db needs a file name");
  ClaimedDatabaseFile claimed;
  claimed.Path = path;
  for (const char* journal : {"-wal", "-shm", "-journal"}) {
    struct stat status {};
    if (lstat((path + journal).c_str(), &status) == 0 && S_ISLNK(status.st_mode))
      CannotOpen(path, path + journal + NoLinks);
  }
  // O_NONBLOCK: opening a FIFO does not wait for its other end (it is refused below).
  const int flags = O_RDWR | O_NOFOLLOW | O_NONBLOCK | PlainFileFlags;
  int file = open(path.c_str(), flags);
  if (file < 0 && errno == ENOENT) {
    // O_EXCL fails if the file has appeared since the first open, so Created is true only for a
    // file made by this call.
    file = open(path.c_str(), flags | O_CREAT | O_EXCL, DatabaseFileMode);
    claimed.Created = file >= 0;
  }
  if (file < 0) {
    // Kept first, since the lstat below may overwrite errno.
    const int error = errno;
    struct stat status {};
    const bool there = lstat(path.c_str(), &status) == 0;
    if (there && S_ISLNK(status.st_mode)) CannotOpen(path, "it" + std::string(NoLinks));
    if (there && S_ISDIR(status.st_mode))
      throw HostFailure::BadUse("--db " + path + ": is a directory; --db needs a file");
    CannotOpen(path, std::strerror(error));
  }
  struct stat status {};
  const bool statted = fstat(file, &status) == 0;
  const int error = errno;
  close(file);
  if (!statted) CannotOpen(path, std::strerror(error));
  if (!S_ISREG(status.st_mode)) CannotOpen(path, "it is not a regular file");
  claimed.Device = status.st_dev;
  claimed.Inode = status.st_ino;
  // SQLite makes its journals beside the database, also for a file that is there.
  if (access(DirectoryOf(path).c_str(), W_OK | X_OK) != 0) {
    // Read before the release, whose calls may change errno.
    const std::string reason = std::strerror(errno);
    ReleaseCreatedFile(claimed);
    CannotOpen(path, "its directory " + DirectoryOf(path) +
                         " cannot take the journal files beside it (" + reason + ")");
  }
  return claimed;
}

// lstat looks at the path itself, so a link to the claimed file does not match.
bool StillTheClaimedFile(const ClaimedDatabaseFile& claimed) {
  struct stat status {};
  return lstat(claimed.Path.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
         status.st_dev == claimed.Device && status.st_ino == claimed.Inode;
}

void ReleaseCreatedFile(const ClaimedDatabaseFile& claimed) {
  if (claimed.Created && StillTheClaimedFile(claimed)) unlink(claimed.Path.c_str());
}
