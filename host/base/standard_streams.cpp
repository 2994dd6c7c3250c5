#include "host/base/standard_streams.h"

#if defined(_WIN32)
// Windows numbers no files by the lowest free descriptor, so a stream closed at start
// takes nothing that pollhost opens later.
bool OpenClosedStandardStreams() { return true; }
#else
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

bool OpenClosedStandardStreams() {
  for (int stream = STDIN_FILENO; stream <= STDERR_FILENO; ++stream) {
    if (fcntl(stream, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free descriptor is this one, since those below it are open by now.
    const int opened = open("/dev/null", stream == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    if (opened < 0) return false;
    if (opened != stream) {  // cannot happen, but a stray descriptor must not stay
      close(opened);
      errno = EBADF;
      return false;
    }
  }
  return true;
}
#endif
