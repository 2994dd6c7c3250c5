#include "host/outputs/terminal_writer.h"

#include <cerrno>
#include <cstring>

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
