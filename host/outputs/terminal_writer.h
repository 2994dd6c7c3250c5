// Writing to the terminal (standard output and standard error) from several threads.
//
// Every line pollhost writes there is written whole under one lock, TerminalMutex, and
// flushed at once, so that lines of different ports never interleave and a person (or a
// program reading the JSON lines) sees each event as it happens.
//
// The outputs write their events with WriteToTerminal. A thread that has a TerminalBatch
// open gathers that text instead: the batch then writes each stream's text with one
// call. The fan-out's writer thread writes this way, one call for all that a cycle (or
// several) brought, not one per line. Files of an output's own are written through with
// WriteAndFlush.
#pragma once

#include <mutex>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "host/base/journal_stream.h"

// The lock around every line pollhost writes to standard output or standard error.
std::mutex& TerminalMutex();

// Writes `text` to `out` and flushes it. HostFailure (HostFault), with the system's
// reason, when the stream has failed: output that cannot be written (a full disk, a
// device that takes nothing) is a fault of the host. The caller holds TerminalMutex
// where other threads write too.
void WriteAndFlush(std::ostream& out, const std::string& text);

// Writes `text` (whole lines) to `out`, a stream that threads share (standard output),
// as WriteAndFlush does under TerminalMutex; with a TerminalBatch open on this thread the
// text is added to the batch instead, and nothing fails here. REQUIRES: the caller does
// not hold TerminalMutex.
void WriteToTerminal(std::ostream& out, const std::string& text);

// "cannot write the output: <reason>", the reason taken from errno as the failed write
// left it (nothing when it left none).
std::string OutputFailureText();

// Writes one diagnostic line (the frame trace, a sink's warning) under TerminalMutex, its
// control characters escaped as common/terminal_text.h says. Diagnostics that cannot be
// written are dropped: they must not stop the run they describe. On standard error, when
// that is the journal, the line begins with its priority (host/base/journal_stream.h).
void WriteDiagnosticLine(std::ostream& out, const std::string& line,
                         LinePriority priority = LinePriority::Warning);

// Gathers what this thread writes with WriteToTerminal while it is open, per stream, in
// the order written. REQUIRES: no other batch is open on this thread.
class TerminalBatch {
 public:
  TerminalBatch();
  ~TerminalBatch();  // what was not written is dropped
  TerminalBatch(const TerminalBatch&) = delete;
  TerminalBatch& operator=(const TerminalBatch&) = delete;

  void Add(std::ostream& out, const std::string& text);
  // Writes each stream's gathered text with one call under TerminalMutex and flushes it,
  // then starts empty again; fails as WriteAndFlush does.
  void Write();

 private:
  std::vector<std::pair<std::ostream*, std::string>> pending_;  // few streams: a list
};

// The live view takes the terminal's alternate screen and hides the cursor while the
// run goes. ScreenHeld tells it is so; RestoreScreenAtOnce gives the screen and the
// cursor back if it is, from a handler of a signal that ends pollhost at once (it is
// async-signal-safe).
void ScreenHeld(bool held);
void RestoreScreenAtOnce();
// The terminal commands that take the screen and give it back.
extern const char TakeScreenCommands[];
extern const char GiveScreenBackCommands[];
