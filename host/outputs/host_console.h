// HostConsole: what pollhost writes to standard output and standard error shows on the
// terminal as the text it is, and the terminal commands it writes are drawn.
//
// For as long as it lives, on Windows, each of the two streams that is a console
// (GetConsoleMode answers for its handle) is written with WriteConsoleW: the stream's
// UTF-8 as UTF-16 (console_stream_buffer.h). The narrow way, the C library's text-mode
// write in the console's output code page, shows UTF-8 garbled on consoles whose code page
// it is not, and on some where it is (wine's). Virtual-terminal processing is switched on
// where the console has it, so that the live view's and the scan's progress line's
// commands are drawn rather than shown as text; a console without it (before Windows 10)
// cannot show --live, which is refused (CheckLiveViewCanBeShown). What the console had is
// given back at the end, since it belongs to the shell that started pollhost. A stream
// that is a pipe or a file gets pollhost's bytes unchanged (lines ending CR LF, as the C
// library's text mode writes them).
//
// On POSIX nothing changes: a terminal takes UTF-8 and the commands as they are.
#pragma once

#include <memory>

enum class StandardStream { Output, Error };

class ConsoleCalls;  // console_calls.h (Windows)

class HostConsole {
 public:
  HostConsole();
#if defined(_WIN32)
  // With the console calls of a test instead of the system's. REQUIRES: `calls` outlives
  // this.
  explicit HostConsole(ConsoleCalls& calls);
#endif
  ~HostConsole();
  HostConsole(const HostConsole&) = delete;
  HostConsole& operator=(const HostConsole&) = delete;

  struct Streams;  // what it found and changed, per stream

 private:
  std::unique_ptr<Streams> streams_;
};

// Whether `stream` is a terminal: on Windows, a console.
bool IsTerminal(StandardStream stream);
// Whether `stream` is a terminal that draws the terminal commands (ESC [ ...): on Windows,
// a console with virtual-terminal processing on. On Windows the answer is the live
// HostConsole's; without one, the console's as it is.
bool DrawsTerminalCommands(StandardStream stream);
