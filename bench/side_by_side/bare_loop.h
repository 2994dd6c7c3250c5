// The bare loop: what a program that polls instruments without any driver or host does,
// the floor pollhost is held against. On each line, for every cycle and every device:
// write the RD frame, read up to CR (poll, then read), pause 1 ms with the same Sleep the
// module pauses with. One thread per line, all started together; nothing is decoded,
// shown or kept. It runs as a process of its own, as pollhost does, so that neither
// shares a process with the responders.
#pragma once

#include <string>
#include <vector>

struct BareLine {
  std::string Terminal;  // "/dev/pts/N", or "tcp://127.0.0.1:PORT" (connected, TCP_NODELAY)
  int Devices = 1;       // devices 1 .. Devices, one exchange each per cycle
};

// Runs `cycles` cycles on every line. std::runtime_error when a line cannot be opened or
// a reply does not come within a second.
void RunBareLoop(const std::vector<BareLine>& lines, int cycles);
// The same in a child process; waits for it to end and returns the processor time the
// child took, user and system, in seconds. std::runtime_error when it fails (its
// complaint is on standard error).
double RunBareLoopProcess(const std::vector<BareLine>& lines, int cycles);
