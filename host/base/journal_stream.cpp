/*
 * Decides whether standard error goes to the journal, and only then gives lines a priority prefix.
 * The answer is worked out once, on the first call, and kept for the process.
 */
#include "host/base/journal_stream.h"

#include <cstdio>
#include <cstdlib>

#if !defined(_WIN32)
#include <sys/stat.h>
#include <unistd.h>
#endif

bool StandardErrorIsJournal() {
#if defined(_WIN32)
  return false;
#else
  static const bool journal = [] {
    const char* stream = std::getenv("JOURNAL_STREAM");
    if (stream == nullptr) return false;
    unsigned long long device = 0;
    unsigned long long inode = 0;
    char rest = 0;
    // The trailing %c detects leftover text: "8:1234" converts two items and passes, "8:1234x"
    // converts three and is refused.
    if (std::sscanf(stream, "%llu:%llu%c", &device, &inode, &rest) != 2) return false;
    struct stat standardError {};
    if (fstat(STDERR_FILENO, &standardError) != 0) return false;
    return static_cast<unsigned long long>(standardError.st_dev) == device &&
           static_cast<unsigned long long>(standardError.st_ino) == inode;
  }();
  return journal;
#endif
}

std::string JournalPrefix(LinePriority priority) {
  if (!StandardErrorIsJournal()) return "";
  return "<" + std::to_string(static_cast<int>(priority)) + ">";
}
