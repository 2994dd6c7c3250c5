#include "host/outputs/terminal_writer.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#if defined(_WIN32)
#include <windows.h>
#endif

#include "host/base/host_failure.h"

std::mutex& TerminalMutex() {
  static std::mutex mutex;
  return mutex;
}

void WriteAndFlush(std::ostream& out, const std::string& text) {
  errno = 0;  // so that a failure below is told by its own cause
  out << text << std::flush;
  if (!out) throw HostFailure::HostFault(OutputFailureText());
}

std::string OutputFailureText() {
  int cause = errno;
  std::string text = "cannot write the output";
  if (cause != 0) text += std::string(": ") + std::strerror(cause);
  return text;
}

void WriteDiagnosticLine(std::ostream& out, const std::string& line) {
  std::lock_guard<std::mutex> hold(TerminalMutex());
  out << line << '\n' << std::flush;
}

#if defined(_WIN32)
HostConsole::HostConsole() {
  const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  if (GetConsoleMode(output, &mode)) {
    if ((mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) == 0 &&
        SetConsoleMode(output, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING)) {
      previousMode_ = mode;
      modeChanged_ = true;
    }
  } else if (!GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode)) {
    return;  // no console
  }
  const UINT previous = GetConsoleOutputCP();
  if (previous != CP_UTF8 && SetConsoleOutputCP(CP_UTF8)) previousCodePage_ = previous;
}

HostConsole::~HostConsole() {
  if (previousCodePage_ != 0) SetConsoleOutputCP(previousCodePage_);
  if (modeChanged_) SetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), previousMode_);
}
#else
HostConsole::HostConsole() = default;
HostConsole::~HostConsole() = default;
#endif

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
