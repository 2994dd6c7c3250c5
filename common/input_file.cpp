/*
 * Reads a whole regular file or pipe into a string under the limits of BoundedText. The file is
 * opened first and its kind checked on the open descriptor, then a loop reads chunks until the
 * end, a limit, an error or, on a pipe, a stop request. Every way out after the open closes the
 * descriptor, and the text is filled in only when the result is Read.
 */
#include "common/input_file.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "common/bounded_text.h"
#include "common/quoted_input.h"

#if defined(_WIN32)
#include <io.h>
#else
#include <poll.h>
#include <unistd.h>
#endif

namespace {

// What a file that is neither regular nor a pipe is, for the refusal.
std::string KindOf(mode_t mode) {
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISCHR(mode)) return "a character device";
#if !defined(_WIN32)
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
#endif
  return "not a regular file";
}

#if defined(_WIN32)
constexpr int OpenFlags = O_RDONLY | O_BINARY;
#else
// O_NONBLOCK lets the open of a FIFO return before a writer exists; O_NOCTTY keeps a terminal from
// becoming the controlling one.
constexpr int OpenFlags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
#endif

// Waits until `fd` (a pipe) has something to read or has ended, or a stop was requested
// (false).
bool WaitForPipe(int fd, int stopDescriptor) {
#if defined(_WIN32)
  (void)fd;
  (void)stopDescriptor;
  return true;
#else
  while (true) {
    pollfd ready[2] = {{fd, POLLIN, 0}, {stopDescriptor, POLLIN, 0}};
    if (poll(ready, stopDescriptor >= 0 ? 2 : 1, -1) < 0) {
      if (errno == EINTR) continue;
      return true;  // the read that follows names the fault
    }
    // Tested before the pipe's own state, so a stop wins when both are ready.
    if (stopDescriptor >= 0 && ready[1].revents != 0) return false;
    return true;
  }
#endif
}

}  // namespace

InputRead ReadInputFile(const std::string& path, int stopDescriptor, std::string* text,
                        std::string* problem) {
  text->clear();
  const int fd = open(path.c_str(), OpenFlags);
  if (fd < 0) {
    *problem = std::string("cannot open: ") + std::strerror(errno);
    return InputRead::Refused;
  }
  struct stat status {};
  if (fstat(fd, &status) != 0) {
    *problem = std::string("cannot open: ") + std::strerror(errno);
    close(fd);
    return InputRead::Refused;
  }
  const bool pipe = S_ISFIFO(status.st_mode);
  if (!S_ISREG(status.st_mode) && !pipe) {
    *problem = "is " + KindOf(status.st_mode) + ", not a file to read";
    close(fd);
    return InputRead::Refused;
  }
  BoundedText bounded;
  char buffer[4096];
  while (true) {
    // Without this wait, a FIFO that no writer has opened yet would read as 0 bytes and pass for
    // an empty file.
    if (pipe && !WaitForPipe(fd, stopDescriptor)) {
      close(fd);
      return InputRead::Stopped;
    }
    const auto got = read(fd, buffer, sizeof buffer);
    if (got > 0) {
      if (!bounded.Add(buffer, static_cast<std::size_t>(got))) break;
    } else if (got == 0) {
      break;
    } else if (errno != EINTR && errno != EAGAIN) {
      *problem = std::string("cannot read: ") + std::strerror(errno);
      close(fd);
      return InputRead::Refused;
    }
  }
  close(fd);
  // Only the size limit is refused here; after an overlong line the cut text is returned as Read,
  // for the parser to refuse.
  if (bounded.TooLarge()) {
    *problem = FileTooLargeProblem();
    return InputRead::Refused;
  }
  *text = bounded.Text();
  return InputRead::Read;
}

std::string StoppedReadingText(const std::string& path) {
  return InputName(path) + ": stopped while waiting for the pipe's writer, nothing read";
}
