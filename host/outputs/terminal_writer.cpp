#include "host/outputs/terminal_writer.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <iostream>

#if !defined(_WIN32)
#include <poll.h>
#endif

#include "common/terminal_text.h"
#include "host/base/host_failure.h"

namespace {

thread_local TerminalBatch* openBatch = nullptr;

// What standard output and standard error write through when nobody has redirected them.
std::streambuf* const standardOutputBuffer = std::cout.rdbuf();
std::streambuf* const standardErrorBuffer = std::cerr.rdbuf();

// The descriptor behind standard output or standard error, -1 for any other stream (or
// one whose buffer was replaced).
int DescriptorOf(const std::ostream& out) {
  if (&out == &std::cout && out.rdbuf() == standardOutputBuffer) return STDOUT_FILENO;
  if (&out == &std::cerr && out.rdbuf() == standardErrorBuffer) return STDERR_FILENO;
  return -1;
}

// One write(2) for the whole text where the system takes it whole (a pipe, a file, a
// terminal): a stream's own buffer would cut a long text into several. The stream is
// flushed first, so that nothing it holds comes after.
void WriteToDescriptor(std::ostream& out, int fd, const std::string& text) {
  out.flush();
  std::size_t sent = 0;
  while (sent < text.size()) {
    const ssize_t written = write(fd, text.data() + sent, text.size() - sent);
    if (written > 0) {
      sent += static_cast<std::size_t>(written);
    } else if (written < 0 && errno == EAGAIN) {
#if !defined(_WIN32)  // Windows leaves no standard stream non-blocking
      pollfd room{fd, POLLOUT, 0};
      poll(&room, 1, -1);  // a descriptor left non-blocking by whoever started us
#endif
    } else if (!(written < 0 && errno == EINTR)) {
      if (written == 0) errno = 0;
      out.setstate(std::ios::badbit);
      throw HostFailure::HostFault(OutputFailureText());
    }
  }
}

void WriteNow(std::ostream& out, const std::string& text) {
  errno = 0;  // so that a failure below is told by its own cause
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  out.flush();
  if (!out) throw HostFailure::HostFault(OutputFailureText());
}

}  // namespace

std::mutex& TerminalMutex() {
  static std::mutex mutex;
  return mutex;
}

void WriteAndFlush(std::ostream& out, const std::string& text) { WriteNow(out, text); }

void WriteToTerminal(std::ostream& out, const std::string& text) {
  if (openBatch != nullptr) {
    openBatch->Add(out, text);
    return;
  }
  std::lock_guard<std::mutex> hold(TerminalMutex());
  WriteNow(out, text);
}

std::string OutputFailureText() {
  int cause = errno;
  std::string text = "cannot write the output";
  if (cause != 0) text += std::string(": ") + std::strerror(cause);
  return text;
}

void WriteDiagnosticLine(std::ostream& out, const std::string& line, LinePriority priority) {
  // A broker's message or a device path may be in it; the trace has escaped its frames
  // already, so it passes as it is.
  const std::string escaped = IsTerminalSafe(line) ? std::string() : TerminalSafeText(line);
  std::lock_guard<std::mutex> hold(TerminalMutex());
  if (DescriptorOf(out) == STDERR_FILENO) out << JournalPrefix(priority);
  out << (escaped.empty() ? line : escaped) << '\n' << std::flush;
}

TerminalBatch::TerminalBatch() { openBatch = this; }

TerminalBatch::~TerminalBatch() { openBatch = nullptr; }

void TerminalBatch::Add(std::ostream& out, const std::string& text) {
  for (auto& [stream, gathered] : pending_) {
    if (stream == &out) {
      gathered += text;
      return;
    }
  }
  pending_.emplace_back(&out, text);
}

void TerminalBatch::Write() {
  std::vector<std::pair<std::ostream*, std::string>> gathered;
  gathered.swap(pending_);
  std::lock_guard<std::mutex> hold(TerminalMutex());
  for (auto& [stream, text] : gathered) {
    const int fd = DescriptorOf(*stream);
    if (fd >= 0 && *stream) {
      WriteToDescriptor(*stream, fd, text);
    } else {
      WriteNow(*stream, text);
    }
  }
}

// ESC [ ?1049 h: the alternate screen (the normal one is kept as it was); ESC [ ?25 l:
// the cursor hidden. Given back in the opposite order.
const char TakeScreenCommands[] = "\x1b[?1049h\x1b[?25l";
const char GiveScreenBackCommands[] = "\x1b[?25h\x1b[?1049l";

namespace {
std::atomic<bool> screenHeld{false};  // lock-free, so that a signal handler may read it
}  // namespace

void ScreenHeld(bool held) { screenHeld.store(held); }

void RestoreScreenAtOnce() {
  if (!screenHeld.exchange(false)) return;
  ssize_t written = write(STDOUT_FILENO, GiveScreenBackCommands, sizeof GiveScreenBackCommands - 1);
  (void)written;  // nothing more can be done about a terminal that takes nothing
}
