// The lines instrument-sim serves: a new pseudo-terminal or a serial device, both raw.
#pragma once

#include <string>

namespace sim {

struct ServedLine {
  int Fd = -1;          // read and written by the server, non-blocking
  int KeepOpenFd = -1;  // pty only: the terminal side, held open so that hosts may
                        // close and reopen it without the line hanging up
  std::string Name;     // "/dev/pts/N" or the device path
};

// Opens a pseudo-terminal in raw mode (8 bits, no echo, no line editing, CR passed as
// is). False with the reason.
bool OpenPseudoTerminal(ServedLine* line, std::string* error);
// Opens a serial device raw, 8N1, no flow control, at `baud`. False with the device and
// the system's reason.
bool OpenSerialDevice(const std::string& path, int baud, ServedLine* line, std::string* error);
void CloseLine(ServedLine* line);

// Whether a serial device can be set to `baud`, and the list of those speeds.
bool IsSupportedBaud(int baud);
std::string SupportedBauds();  // "1200 2400 ... 230400"

}  // namespace sim
