/*
 * Puts a ConsoleStreamBuffer into std::cout and std::cerr where they are consoles, and takes it
 * out again at the end. The constructor runs Take on output, then error, recording in Streams what
 * it found; the destructor runs GiveBack from those records. While a HostConsole lives,
 * liveConsole lets the free functions answer from the same records; otherwise they ask the system.
 */
#include <windows.h>

#include <iostream>

#include "host/outputs/console_calls.h"
#include "host/outputs/console_stream_buffer.h"
#include "host/outputs/host_console.h"

namespace {

class SystemCalls : public ConsoleCalls {
 public:
  void* StandardHandle(StandardStream stream) override {
    return GetStdHandle(stream == StandardStream::Output ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
  }
  bool GetMode(void* handle, unsigned long* mode) override {
    DWORD got = 0;
    if (!GetConsoleMode(static_cast<HANDLE>(handle), &got)) return false;
    *mode = got;
    return true;
  }
  bool SetMode(void* handle, unsigned long mode) override {
    return SetConsoleMode(static_cast<HANDLE>(handle), mode) != 0;
  }
  bool Write(void* handle, const std::wstring& text) override {
    std::size_t sent = 0;
    // WriteConsoleW may take less than it is given: if it takes 6 of 10 units, the next call
    // starts at unit 6 with 4 left. A call that takes none counts as failure, since the loop would
    // otherwise never end.
    while (sent < text.size()) {
      DWORD written = 0;
      if (!WriteConsoleW(static_cast<HANDLE>(handle), text.data() + sent,
                         static_cast<DWORD>(text.size() - sent), &written, nullptr) ||
          written == 0) {
        return false;
      }
      sent += written;
    }
    return true;
  }
};

// One standard stream as HostConsole found it, and what it changed there.
struct StreamConsole {
  StandardStream Stream = StandardStream::Output;
  std::ostream* Out = nullptr;
  void* Handle = nullptr;
  bool IsConsole = false;
  bool DrawsCommands = false;
  bool ModeChanged = false;  // PreviousMode is to be given back
  unsigned long PreviousMode = 0;
  // Owned here while the stream holds only a bare pointer to it, so the stream must let go before
  // this is reset.
  std::unique_ptr<ConsoleStreamBuffer> Buffer;  // the stream's while HostConsole lives
  std::streambuf* PreviousBuffer = nullptr;
};

}  // namespace

struct HostConsole::Streams {
  ConsoleCalls* Calls = nullptr;
  StreamConsole Output;
  StreamConsole Error;
  const StreamConsole& Of(StandardStream stream) const {
    return stream == StandardStream::Output ? Output : Error;
  }
};

namespace {

const HostConsole::Streams* liveConsole = nullptr;  // set and read on the main thread

// Records one stream's state and, if it is a console, redirects it. Stream and Out must be set
// beforehand.
void Take(ConsoleCalls& calls, StreamConsole* console) {
  console->Handle = calls.StandardHandle(console->Stream);
  unsigned long mode = 0;
  if (!calls.GetMode(console->Handle, &mode)) return;  // a pipe, a file: left as it is
  console->IsConsole = true;
  if ((mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0) {
    console->DrawsCommands = true;
  } else if (calls.SetMode(console->Handle, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING)) {
    console->DrawsCommands = true;
    console->ModeChanged = true;
    console->PreviousMode = mode;
  }
  // What was written before now leaves through the old buffer, ahead of anything the new one
  // takes.
  console->Out->flush();
  console->Buffer = std::make_unique<ConsoleStreamBuffer>(calls, console->Handle);
  console->PreviousBuffer = console->Out->rdbuf(console->Buffer.get());
}

void GiveBack(ConsoleCalls& calls, StreamConsole* console) {
  if (!console->IsConsole) return;
  console->Out->flush();
  console->Out->rdbuf(console->PreviousBuffer);
  console->Buffer.reset();  // writes what it still holds
  // Comes last, so that commands still held in the buffer are drawn under the mode they were
  // written for.
  if (console->ModeChanged) calls.SetMode(console->Handle, console->PreviousMode);
}

}  // namespace

ConsoleCalls& SystemConsoleCalls() {
  static SystemCalls calls;
  return calls;
}

// The system's calls are a function-local static, so they outlive a HostConsole with automatic
// storage, as the other constructor requires.
HostConsole::HostConsole() : HostConsole(SystemConsoleCalls()) {}

HostConsole::HostConsole(ConsoleCalls& calls) : streams_(std::make_unique<Streams>()) {
  streams_->Calls = &calls;
  streams_->Output.Stream = StandardStream::Output;
  streams_->Output.Out = &std::cout;
  streams_->Error.Stream = StandardStream::Error;
  streams_->Error.Out = &std::cerr;
  Take(calls, &streams_->Output);
  Take(calls, &streams_->Error);
  // Set only after both Takes, so the free functions never see half-filled records.
  liveConsole = streams_.get();
}

HostConsole::~HostConsole() {
  // Cleared first: from here on the records no longer describe the streams.
  liveConsole = nullptr;
  // In the opposite order: when both streams are one console, the mode given back is the
  // one found first.
  GiveBack(*streams_->Calls, &streams_->Error);
  GiveBack(*streams_->Calls, &streams_->Output);
}

bool IsTerminal(StandardStream stream) {
  if (liveConsole != nullptr) return liveConsole->Of(stream).IsConsole;
  unsigned long mode = 0;
  ConsoleCalls& calls = SystemConsoleCalls();
  return calls.GetMode(calls.StandardHandle(stream), &mode);
}

bool DrawsTerminalCommands(StandardStream stream) {
  if (liveConsole != nullptr) return liveConsole->Of(stream).DrawsCommands;
  unsigned long mode = 0;
  ConsoleCalls& calls = SystemConsoleCalls();
  return calls.GetMode(calls.StandardHandle(stream), &mode) &&
         (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}
