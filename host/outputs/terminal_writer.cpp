#include "host/outputs/terminal_writer.h"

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
Utf8Terminal::Utf8Terminal() {
  DWORD mode = 0;
  if (!GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) &&
      !GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode)) {
    return;  // no console
  }
  const UINT previous = GetConsoleOutputCP();
  if (previous != CP_UTF8 && SetConsoleOutputCP(CP_UTF8)) previousCodePage_ = previous;
}

Utf8Terminal::~Utf8Terminal() {
  if (previousCodePage_ != 0) SetConsoleOutputCP(previousCodePage_);
}
#else
Utf8Terminal::Utf8Terminal() = default;
Utf8Terminal::~Utf8Terminal() = default;
#endif
