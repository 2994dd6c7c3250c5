/*
 * Creates, replaces and reopens output files, and wraps a descriptor as a stream. Creation rests
 * on one exclusive open, which settles whether the path is free; forcing only adds a removal
 * before it. Reopening compares the file being written with what the path names now and yields a
 * new descriptor or -1. Refusals and system errors leave these functions as HostFailure, while the
 * stream reports trouble through its state bits.
 */
#include "host/outputs/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "host/base/host_failure.h"
#include "host/base/open_flags.h"

namespace {

#if defined(_WIN32)
constexpr int NoFollowFlag = 0;  // no symbolic links to follow
#else
constexpr int NoFollowFlag = O_NOFOLLOW;
#endif

// The error number comes in as an argument, so building the message cannot change it through
// errno.
[[noreturn]] void ThrowSystemFailure(const std::string& path, const std::string& what, int error) {
  throw HostFailure::HostFault(path + ": " + what + ": " + std::strerror(error));
}

// A new file at `path`, or -1 with errno.
int CreateExclusively(const std::string& path) {
  return open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | NoFollowFlag | PlainFileFlags,
              PlantDataFileMode);
}

// What is at `path`, without following a symbolic link there; false with errno.
bool StatusOfName(const std::string& path, struct stat* status) {
#if defined(_WIN32)
  return stat(path.c_str(), status) == 0;
#else
  return lstat(path.c_str(), status) == 0;
#endif
}

}  // namespace

// Looks at the name itself first, so a link is refused rather than judged by its target. Nothing
// at the path counts as done.
void RemoveForReplacing(const std::string& path, const std::string& what) {
  struct stat status {};
  if (!StatusOfName(path, &status)) {
    if (errno == ENOENT) return;
    ThrowSystemFailure(path, what, errno);
  }
#if !defined(_WIN32)
  if (S_ISLNK(status.st_mode))
    throw HostFailure::BadUse(path + ": is a symbolic link; --force replaces only a regular file");
#endif
  if (!S_ISREG(status.st_mode))
    throw HostFailure::BadUse(path +
                              ": is not a regular file; --force replaces only a regular file");
  // ENOENT here means the file vanished since the look above, which is the result wanted.
  if (unlink(path.c_str()) != 0 && errno != ENOENT) ThrowSystemFailure(path, what, errno);
}

int CreateNewOutputFile(const std::string& path, bool replacing, const std::string& what) {
  const int descriptor = CreateExclusively(path);
  if (descriptor >= 0) return descriptor;
  // O_EXCL gives EEXIST for anything at the path, a dangling link included. The flag changes only
  // the wording, not the refusal.
  if (errno == EEXIST) {
    throw HostFailure::BadUse(path + (replacing ? ": appeared again while it was being replaced"
                                                : ": already exists (--force replaces it)"));
  }
  ThrowSystemFailure(path, what, errno);
}

int CreateOutputFile(const std::string& path, bool force, const std::string& what) {
  // Something may take the path between the two steps; the exclusive creation then refuses it
  // instead of opening it.
  if (force) RemoveForReplacing(path, what);
  return CreateNewOutputFile(path, force, what);
}

#if defined(_WIN32)
int ReopenOutputFile(const std::string& path, int, const std::string& what) {
  throw HostFailure::HostFault(path + ": " + what + ": output files are not reopened on Windows");
}
#else
int ReopenOutputFile(const std::string& path, int descriptor, const std::string& what) {
  struct stat written {};
  struct stat named {};
  if (fstat(descriptor, &written) != 0) ThrowSystemFailure(path, what, errno);
  // A file moved away by log rotation leaves ENOENT, the one error that leads to a new file.
  if (!StatusOfName(path, &named)) {
    if (errno != ENOENT) ThrowSystemFailure(path, what, errno);
    return CreateNewOutputFile(path, false, what);
  }
  // Device and inode together identify a file. A link's own inode is compared, so a link pointing
  // to the written file does not pass as that file.
  if (named.st_dev == written.st_dev && named.st_ino == written.st_ino) return -1;
  if (S_ISLNK(named.st_mode))
    throw HostFailure::BadUse(path + ": is a symbolic link; not reopened");
  if (!S_ISREG(named.st_mode))
    throw HostFailure::BadUse(path + ": is not a regular file; not reopened");
  const int reopened = open(path.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | PlainFileFlags);
  if (reopened < 0) ThrowSystemFailure(path, what, errno);
  // Looked at again through the descriptor: what was opened, not what was at the path.
  struct stat opened {};
  // The path may have changed since it was examined, so type and size are checked on the open
  // file. The new descriptor is closed before the refusal, as the caller never receives it.
  if (fstat(reopened, &opened) != 0 || !S_ISREG(opened.st_mode) || opened.st_size != 0) {
    close(reopened);
    throw HostFailure::BadUse(path +
                              ": already exists and is not empty; not reopened (move the file "
                              "away, or let logrotate create an empty one)");
  }
  return reopened;
}
#endif

// The base class is built before buffer_ exists, so it starts with a null buffer, which sets
// badbit; rdbuf then installs the real one and clears the state.
OutputFileStream::OutputFileStream(int descriptor)
    : std::ostream(nullptr), buffer_(descriptor, std::ios::out | std::ios::binary) {
  rdbuf(&buffer_);
  if (!buffer_.is_open()) {  // no stream could be made over it (out of memory)
    ::close(descriptor);
    setstate(std::ios::badbit);
  }
}

void OutputFileStream::close() {
  if (!buffer_.is_open()) return;
  // The file buffer returns null when the last flush or the close fails, for instance on a full
  // disk.
  if (buffer_.close() == nullptr) setstate(std::ios::failbit);
}

std::unique_ptr<OutputFileStream> CreateOutputStream(const std::string& path, bool force,
                                                     const std::string& what) {
  return std::make_unique<OutputFileStream>(CreateOutputFile(path, force, what));
}
