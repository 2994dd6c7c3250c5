/*
 * Answers both terminal questions from isatty alone; HostConsole itself holds nothing and changes
 * nothing.
 */
#include <unistd.h>

#include "host/outputs/host_console.h"

// Complete here because the unique_ptr's destructor below needs it.
struct HostConsole::Streams {};

HostConsole::HostConsole() = default;
HostConsole::~HostConsole() = default;

namespace {

int DescriptorOf(StandardStream stream) {
  return stream == StandardStream::Output ? STDOUT_FILENO : STDERR_FILENO;
}

}  // namespace

bool IsTerminal(StandardStream stream) { return isatty(DescriptorOf(stream)) == 1; }

bool DrawsTerminalCommands(StandardStream stream) { return IsTerminal(stream); }
