// ConsoleCalls: the Windows console calls that HostConsole and its stream buffers make,
// the system's (SystemConsoleCalls) or a test's, which stands in for a console that the
// tests' own process does not have.
#pragma once

#include <string>

#include "host/outputs/host_console.h"

class ConsoleCalls {
 public:
  virtual ~ConsoleCalls() = default;
  // GetStdHandle.
  virtual void* StandardHandle(StandardStream stream) = 0;
  // GetConsoleMode: false when `handle` is no console (a pipe, a file, none).
  virtual bool GetMode(void* handle, unsigned long* mode) = 0;
  // SetConsoleMode: false when the console refuses the mode (a flag it does not have).
  virtual bool SetMode(void* handle, unsigned long mode) = 0;
  // WriteConsoleW of all of `text`: false when the console took it not all.
  virtual bool Write(void* handle, const std::wstring& text) = 0;
};

ConsoleCalls& SystemConsoleCalls();
