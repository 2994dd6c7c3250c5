#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "common/baud_rates.h"
#include "common/deadline.h"
#include "host/ports/line_holder.h"
#include "host/ports/line_lost.h"
#include "host/ports/port_in_use.h"
#include "host/ports/raw_line_termios.h"
#include "host/ports/serial_port.h"

namespace {

std::string SystemReason() { return std::strerror(errno); }

// The lines open now, with the settings they had before, for RestoreEveryLine. A signal
// handler reads this table, so it is fixed in size and a slot is published by its
// descriptor alone: the settings are written first, the descriptor stored after them.
constexpr int LineSlots = 256;
struct LineSlot {
  std::atomic<int> Descriptor{-1};
  termios Saved{};
};
LineSlot lineSlots[LineSlots];

void RememberLine(int fd, const termios& saved) {
  for (LineSlot& slot : lineSlots) {
    if (slot.Descriptor.load() != -1) continue;
    slot.Saved = saved;
    int free = -1;
    if (slot.Descriptor.compare_exchange_strong(free, fd)) return;
  }
  // More lines than slots: this one is restored when its port closes, not on a signal.
}

void ForgetLine(int fd) {
  for (LineSlot& slot : lineSlots) {
    int mine = fd;
    if (slot.Descriptor.compare_exchange_strong(mine, -1)) return;
  }
}

// Puts a line back as pollhost found it: its settings, and open to other programs.
void RestoreLine(int fd, const termios& saved) {
  tcsetattr(fd, TCSANOW, &saved);
  ioctl(fd, TIOCNXCL);
}

// Which of pollhost's own terminals the open line `fd` is, or nothing: its controlling
// terminal, or the device behind standard input, output or error.
const char* OwnTerminal(int fd) {
  if (tcgetsid(fd) == getsid(0)) return "controlling terminal";
  struct stat line;
  if (fstat(fd, &line) != 0) return nullptr;
  const char* const streams[] = {"standard input", "standard output", "standard error"};
  for (int stream = 0; stream < 3; ++stream) {
    struct stat standard;
    if (fstat(stream, &standard) == 0 && S_ISCHR(standard.st_mode) &&
        standard.st_rdev == line.st_rdev) {
      return streams[stream];
    }
  }
  return nullptr;
}

}  // namespace

std::unique_ptr<SerialPort> SerialPort::Open(const std::string& device,
                                             const SerialLineSettings& line, int stopDescriptor) {
  OpenedLine opened = OpenLine(device, line);
  return std::unique_ptr<SerialPort>(new SerialPort(device, opened, stopDescriptor));
}

SerialPort::SerialPort(std::string device, const OpenedLine& line, int stopDescriptor)
    : device_(std::move(device)),
      fd_(line.Descriptor),
      saved_(line.Saved),
      stopDescriptor_(stopDescriptor) {
  RememberLine(fd_, saved_);
}

SerialPort::OpenedLine SerialPort::OpenLine(const std::string& device,
                                            const SerialLineSettings& line) {
  if (!IsSupportedBaudRate(line.Baud)) {
    throw HostFailure::HostFault(device + ": unsupported baud rate " + std::to_string(line.Baud));
  }
  // O_NONBLOCK so that opening does not wait for a carrier; reads and writes wait in
  // poll() instead.
  int fd = open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0 && errno == EBUSY) throw HostFailure::HostFault(InUseText(device));  // TIOCEXCL
  if (fd < 0) throw HostFailure::HostFault(device + ": cannot open: " + SystemReason());
  auto refuse = [fd](const std::string& message) {
    close(fd);
    throw HostFailure::HostFault(message);
  };
  OpenedLine opened;
  opened.Descriptor = fd;
  if (tcgetattr(fd, &opened.Saved) != 0) refuse(device + ": not a serial line: " + SystemReason());
  if (const char* own = OwnTerminal(fd)) {
    refuse(device + ": is pollhost's own " + own + ", not an instrument line");
  }
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    refuse(errno == EWOULDBLOCK ? InUseText(device) : device + ": cannot lock: " + SystemReason());
  }
  termios settings = opened.Saved;
  if (!MakeRawLineSettings(line, &settings)) {
    refuse(device + ": unsupported baud rate " + std::to_string(line.Baud));
  }
  if (ioctl(fd, TIOCEXCL) != 0 || tcsetattr(fd, TCSANOW, &settings) != 0) {
    std::string reason = SystemReason();
    RestoreLine(fd, opened.Saved);
    refuse(device + ": cannot set up the line at " + std::to_string(line.Baud) + " baud, " +
           FramingText(line.Framing) + ", flow " + FlowControlName(line.Flow) + ": " + reason);
  }
  return opened;
}

SerialPort::~SerialPort() {
  ForgetLine(fd_);
  RestoreLine(fd_, saved_);
  close(fd_);  // releases the advisory lock
}

void SerialPort::RestoreEveryLine() noexcept {
  const int saved = errno;
  for (LineSlot& slot : lineSlots) {
    const int fd = slot.Descriptor.load();
    if (fd >= 0) RestoreLine(fd, slot.Saved);
  }
  errno = saved;
}

void SerialPort::Fail(const char* what) const {
  const int error = errno;
  const std::string message = device_ + ": " + what + ": " + std::strerror(error);
  // The line is gone: the far end of a pseudo-terminal closed, a USB adapter unplugged
  // (its node answers EIO or ENXIO, then disappears), a device removed (ENODEV).
  if (error == EIO || error == ENXIO || error == ENODEV) throw LineLost(message);
  throw HostFailure::HostFault(message);
}

int SerialPort::WaitFor(short events, int timeoutMilliseconds, short* found) {
  pollfd ready[2] = {{fd_, events, 0}, {stopDescriptor_, POLLIN, 0}};
  int result = poll(ready, stopDescriptor_ >= 0 ? 2 : 1, timeoutMilliseconds);
  *found = result > 0 ? ready[0].revents : 0;
  if (result > 0 && ready[1].revents != 0) stopped_ = true;
  return result;
}

void SerialPort::Write(const std::string& frame, int timeoutMilliseconds) {
  // A far end that stops reading fills the line's buffer; the write then gives up at the
  // time-out, as a read does, instead of holding the port (and the run) for good.
  DeadlineClock::time_point deadline =
      DeadlineAfter(std::chrono::milliseconds(timeoutMilliseconds));
  std::size_t sent = 0;
  while (sent < frame.size()) {
    ssize_t written = write(fd_, frame.data() + sent, frame.size() - sent);
    if (written > 0) {
      sent += static_cast<std::size_t>(written);
      continue;
    }
    if (written < 0 && errno == EINTR) continue;
    if (written < 0 && errno != EAGAIN) Fail("cannot write");
    if (stopped_) return;  // the run is ending: no wait for a line that takes nothing
    int left = MillisecondsLeft(deadline);
    short found = 0;
    if (WaitFor(POLLOUT, left, &found) < 0 && errno != EINTR) Fail("cannot wait to write");
    if (stopped_ && (found & POLLOUT) == 0) return;
    // The deadline decides whenever the line is not writable, whatever else poll() saw (a
    // hang-up shows on the next write as an error).
    if (left == 0 && (found & POLLOUT) == 0) {
      throw HostFailure::HostFault(device_ + ": cannot write: the line took no more within " +
                                   std::to_string(timeoutMilliseconds) + " ms (" +
                                   std::to_string(sent) + " of " + std::to_string(frame.size()) +
                                   " bytes sent)");
    }
  }
}

bool SerialPort::ReadAvailable(short found) {
  char buffer[4096];
  ssize_t got = read(fd_, buffer, sizeof buffer);
  if (got > 0) {
    pending_.append(buffer, static_cast<std::size_t>(got));
    return true;
  }
  if (got < 0 && errno != EINTR && errno != EAGAIN) {
    Fail("cannot read");  // EIO: the far end of a pseudo-terminal is gone
  } else if (got == 0 && (found & (POLLHUP | POLLERR)) != 0) {
    errno = EIO;  // a hung-up line reads as end of file
    Fail("cannot read");
  }
  return false;  // nothing was there after all (another reader took it)
}

PortRead SerialPort::ReadUntil(char terminator, int timeoutMilliseconds) {
  DeadlineClock::time_point deadline =
      DeadlineAfter(std::chrono::milliseconds(timeoutMilliseconds));
  ReplyFraming framing;
  while (true) {
    PortRead read;
    if (framing.Take(pending_, terminator, &read)) return read;
    // Past the deadline, no more waiting and no more reading: a line that streams bytes
    // without the terminator cannot keep the read going.
    if (DeadlineClock::now() > deadline) break;
    if (stopped_) {
      // The run is ending: what is on the line now, without waiting for more.
      if (ReadAvailable(0)) continue;
      break;
    }
    int left = MillisecondsLeft(deadline);
    short found = 0;
    int events = WaitFor(POLLIN, left, &found);
    if (events < 0) {
      if (errno == EINTR) continue;
      Fail("cannot wait for input");
    }
    if ((found & (POLLIN | POLLHUP | POLLERR)) != 0) {
      ReadAvailable(found);
      continue;
    }
    if (events == 0 && left == 0) break;
    // poll may wake a little early, or for the stop: the loop decides
  }
  return framing.AtDeadline(pending_);
}

void SerialPort::Prepare() {
  pending_.clear();
  // Most exchanges find the line quiet, and asking how much input waits says so at the
  // least cost (a read would also take the line's read locks and wait for its buffer
  // work); the flush and the drain are for a line that holds something, or that cannot
  // say.
  int waiting = 0;
  if (ioctl(fd_, FIONREAD, &waiting) == 0 && waiting == 0) return;
  tcflush(fd_, TCIFLUSH);
  char buffer[256];
  while (true) {
    ssize_t got = read(fd_, buffer, sizeof buffer);
    if (got > 0) continue;
    if (got < 0 && errno == EINTR) continue;
    break;  // nothing more (EAGAIN), or an error that the next read reports
  }
}
