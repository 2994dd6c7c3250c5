// PtyResponder: the instrument end of one pseudo-terminal, answering every frame at once.
//
// Each frame (from "@" to CR) is answered with the ready-made RD reply of the frame's
// device (read_values_frames.h), so that the far end adds nothing to an exchange but the
// line itself. The responder notes when each frame's CR arrived: the exchange times the
// benchmark compares are taken here, in the same way for pollhost and for the bare loop.
// It keeps the terminal side open, so that a program may open and close it between runs
// without the line hanging up.
//
// On TCP (Tcp) it is the same instrument end behind a loopback port instead, as a device
// server's raw port: it answers one connection at a time, each host's run connecting
// anew, its replies leaving at once (TCP_NODELAY).
#pragma once

#include <array>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sim/serial_line.h"

using BenchClock = std::chrono::steady_clock;

class PtyResponder {
 public:
  enum class Line { Pty, Tcp };
  // Opens the pseudo-terminal (or listens on a free loopback port) and starts answering;
  // std::runtime_error when it cannot.
  explicit PtyResponder(Line line = Line::Pty);
  ~PtyResponder();
  PtyResponder(const PtyResponder&) = delete;
  PtyResponder& operator=(const PtyResponder&) = delete;

  // "/dev/pts/N" or "tcp://127.0.0.1:PORT", the end a host opens.
  const std::string& TerminalName() const { return line_.Name; }
  // When the frames since the last call arrived, oldest first; forgets them.
  std::vector<BenchClock::time_point> TakeFrameTimes();

 private:
  void Serve();
  void Answer(const std::string& frame);

  sim::ServedLine line_;  // on TCP: Fd the connection now served (-1: none), Name the port
  int listener_ = -1;     // on TCP
  int stopRead_ = -1;     // a pipe: closing its write end stops Serve
  int stopWrite_ = -1;
  std::array<std::string, 256> replies_;  // by device number
  std::mutex timesMutex_;
  std::vector<BenchClock::time_point> frameTimes_;  // guarded by timesMutex_
  std::thread server_;
};
