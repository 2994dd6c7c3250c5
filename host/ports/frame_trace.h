// The frame trace (--trace): a backend wrapper that writes every frame sent and
// received, one line each:
//     12:00:00.250 port 1 > @01RD17\r
//     12:00:00.262 port 1 < @01RD1E2C01...5A\r
// The time is UTC with milliseconds; ">" is sent, "<" received ("<" with nothing after
// it: no reply). Bytes that are not printable ASCII are escaped: \r, \n, \t, \\ and \xNN.
// What the wrappers inside it put aside gets lines of its own, made by FrameTraceLine:
//     12:00:00.262 port 1 discarded @03RD1E...5A\r    another frame's reply (reply matching)
//     12:00:00.410 port 1 drained @01RE2C0167\r       came while the line settled
//
// Where the lines go is the caller's choice (pollhost: standard error, under the lock
// that keeps lines from interleaving); the trace only makes them.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "host/ports/port_backend.h"

std::string EscapeFrame(const std::string& bytes);

// One line of the trace, now: the time, the port, `mark` (">", "<", "discarded",
// "drained") and the escaped bytes.
std::string FrameTraceLine(int port, const std::string& mark, const std::string& bytes);

// Takes one finished line, without its newline.
using TraceLineWriter = std::function<void(const std::string& line)>;

class FrameTrace : public PortBackendWrapper {
 public:
  FrameTrace(std::unique_ptr<PortBackend> wrapped, int port, TraceLineWriter writeLine)
      : PortBackendWrapper(std::move(wrapped)), port_(port), writeLine_(std::move(writeLine)) {}
  // A frame is traced before it is written, so that a write that fails shows what it
  // tried; a reply after it is read.
  void Write(const std::string& frame, int timeoutMilliseconds) override;
  std::string ReadUntil(char terminator, int timeoutMilliseconds) override;

 private:
  void Trace(const char* mark, const std::string& bytes);
  int port_;
  TraceLineWriter writeLine_;
};
