/*
 * Opens the terminal line that frames are served on, either a new pseudo-terminal or an existing
 * serial device, and closes it again. Both open paths fetch the current terminal settings, turn
 * them raw and apply them, and end with a non-blocking descriptor in the caller's line.
 * Descriptors are handed over only once every step has succeeded; a failed open closes what it
 * opened and leaves the reason in the error text.
 */
#include "sim/serial_line.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "common/baud_rate_termios.h"
#include "common/quoted_input.h"

namespace sim {
namespace {

// Reads errno, so callers build their message before they call close, which could overwrite it.
std::string SystemReason() { return std::strerror(errno); }

// The part of the system's baud-rate table that instrument-sim serves at: the speeds
// instruments of this kind run at, the multiples of 1200 baud up to 230400.
bool IsServedBaud(int baud) { return baud >= 1200 && baud <= 230400 && baud % 1200 == 0; }

// The served range is checked first: 1800 leaves a remainder of 600 when divided by 1200, so it is
// refused without a table lookup.
bool BaudConstant(int baud, speed_t* speed) {
  return IsServedBaud(baud) && TermiosSpeed(baud, speed);
}

// Raw 8N1: bytes pass unchanged in both directions (no CR/NL mapping, no echo, no
// signals, no software flow control); a read returns whatever has arrived.
void MakeRaw(termios* settings) {
  settings->c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR |
                                              ICRNL | IXON | IXOFF | IXANY);
  settings->c_oflag &= ~static_cast<tcflag_t>(OPOST);
  settings->c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  settings->c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB);
#ifdef CRTSCTS
  settings->c_cflag &= ~static_cast<tcflag_t>(CRTSCTS);
#endif
  // CLOCAL ignores the modem control lines, so a cable without carrier detect still works; CREAD
  // enables the receiver.
  settings->c_cflag |= CS8 | CREAD | CLOCAL;
  settings->c_cc[VMIN] = 1;
  settings->c_cc[VTIME] = 0;
}

bool SetNonBlocking(int fd) {
  const int flags = fcntl(fd, F_GETFL);
  return flags >= 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

}  // namespace

bool IsSupportedBaud(int baud) {
  speed_t speed;
  return BaudConstant(baud, &speed);
}

std::string SupportedBauds() { return SupportedBaudRates(" ", &IsServedBaud); }

bool OpenPseudoTerminal(ServedLine* line, std::string* error) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0) {
    *error = "cannot open a pseudo-terminal: " + SystemReason();
    return false;
  }
  // ptsname returns a buffer that a later call may overwrite, hence the copy into the line's name.
  // The terminal side can be opened only after unlockpt.
  const char* name = nullptr;
  if (grantpt(master) != 0 || unlockpt(master) != 0 || (name = ptsname(master)) == nullptr) {
    *error = "cannot set up the pseudo-terminal: " + SystemReason();
    close(master);
    return false;
  }
  line->Name = name;
  // This descriptor stays open while the line is served: on Linux, reads on the master fail with
  // EIO once the last terminal side is closed, as when a host disconnects.
  const int terminal = open(name, O_RDWR | O_NOCTTY);
  termios settings;
  if (terminal < 0 || tcgetattr(terminal, &settings) != 0) {
    *error = line->Name + ": " + SystemReason();
    if (terminal >= 0) close(terminal);
    close(master);
    return false;
  }
  MakeRaw(&settings);
  if (tcsetattr(terminal, TCSANOW, &settings) != 0 || !SetNonBlocking(master)) {
    *error = line->Name + ": cannot be made raw: " + SystemReason();
    close(terminal);
    close(master);
    return false;
  }
  line->Fd = master;
  line->KeepOpenFd = terminal;
  return true;
}

bool OpenSerialDevice(const std::string& path, int baud, ServedLine* line, std::string* error) {
  speed_t speed;
  if (!BaudConstant(baud, &speed)) {
    *error = InputName(path) + ": baud " + std::to_string(baud) + " is not supported";
    return false;
  }
  // Without O_NONBLOCK the open could wait for a carrier, since CLOCAL is not set yet.
  const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    *error = InputName(path) + ": " + SystemReason();
    return false;
  }
  termios settings;
  if (tcgetattr(fd, &settings) != 0) {
    *error = InputName(path) + ": not a serial line: " + SystemReason();
    close(fd);
    return false;
  }
  MakeRaw(&settings);
  if (cfsetispeed(&settings, speed) != 0 || cfsetospeed(&settings, speed) != 0 ||
      tcsetattr(fd, TCSANOW, &settings) != 0) {
    *error =
        path + ": cannot be set to raw 8N1 at " + std::to_string(baud) + " baud: " + SystemReason();
    close(fd);
    return false;
  }
  tcflush(fd, TCIOFLUSH);  // what arrived before the line was set up is not a frame
  line->Fd = fd;
  line->Name = path;
  return true;
}

// Resetting both descriptors to -1 makes a second call harmless.
void CloseLine(ServedLine* line) {
  if (line->Fd >= 0) close(line->Fd);
  if (line->KeepOpenFd >= 0) close(line->KeepOpenFd);
  line->Fd = line->KeepOpenFd = -1;
}

}  // namespace sim
