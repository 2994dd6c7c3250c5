#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "common/baud_rate_termios.h"
#include "common/deadline.h"
#include "host/ports/serial_framing.h"
#include "host/ports/serial_port.h"

namespace {

std::string SystemReason() { return std::strerror(errno); }

}  // namespace

std::unique_ptr<SerialPort> SerialPort::Open(const std::string& device, int baud) {
  int fd = OpenLine(device, baud);
  return std::unique_ptr<SerialPort>(new SerialPort(device, fd));
}

int SerialPort::OpenLine(const std::string& device, int baud) {
  speed_t speed = 0;
  if (!TermiosSpeed(baud, &speed)) {
    throw HostFailure::HostFault(device + ": unsupported baud rate " + std::to_string(baud));
  }
  // O_NONBLOCK so that opening does not wait for a carrier; reads and writes wait in
  // poll() instead.
  int fd = open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) throw HostFailure::HostFault(device + ": cannot open: " + SystemReason());
  termios settings{};
  if (tcgetattr(fd, &settings) != 0) {
    std::string reason = SystemReason();
    close(fd);
    throw HostFailure::HostFault(device + ": not a serial line: " + reason);
  }
  cfmakeraw(&settings);
  settings.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS);
  settings.c_cflag |= CS8 | CLOCAL | CREAD;
  settings.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
  settings.c_cc[VMIN] = 0;
  settings.c_cc[VTIME] = 0;
  if (cfsetispeed(&settings, speed) != 0 || cfsetospeed(&settings, speed) != 0 ||
      tcsetattr(fd, TCSANOW, &settings) != 0) {
    std::string reason = SystemReason();
    close(fd);
    throw HostFailure::HostFault(device + ": cannot set up the line at " + std::to_string(baud) +
                                 " baud: " + reason);
  }
  return fd;
}

SerialPort::~SerialPort() { close(fd_); }

void SerialPort::Fail(const char* what) const {
  throw HostFailure::HostFault(device_ + ": " + what + ": " + SystemReason());
}

int SerialPort::WaitFor(short events, int timeoutMilliseconds, short* found) {
  pollfd ready{fd_, events, 0};
  int result = poll(&ready, 1, timeoutMilliseconds);
  *found = result > 0 ? ready.revents : 0;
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
    int left = MillisecondsLeft(deadline);
    short found = 0;
    if (WaitFor(POLLOUT, left, &found) < 0 && errno != EINTR) Fail("cannot wait to write");
    // The deadline decides whenever the line is not writable, whatever else poll() saw (a
    // hang-up shows on the next write as an error).
    if (left == 0 && (found & POLLOUT) == 0) {
      throw WriteTimedOut(device_, timeoutMilliseconds, sent, frame.size());
    }
  }
}

std::string SerialPort::ReadUntil(char terminator, int timeoutMilliseconds) {
  DeadlineClock::time_point deadline =
      DeadlineAfter(std::chrono::milliseconds(timeoutMilliseconds));
  while (true) {
    std::string reply;
    if (TakeThroughTerminator(&pending_, terminator, &reply)) return reply;
    // Past the deadline, no more waiting and no more reading: a line that streams bytes
    // without the terminator cannot keep the read going.
    if (DeadlineClock::now() > deadline) break;
    int left = MillisecondsLeft(deadline);
    short found = 0;
    int events = WaitFor(POLLIN, left, &found);
    if (events < 0) {
      if (errno == EINTR) continue;
      Fail("cannot wait for input");
    }
    if (events == 0) {
      if (left == 0) break;
      continue;  // poll may wake a little early; the deadline decides
    }
    char buffer[256];
    ssize_t got = read(fd_, buffer, sizeof buffer);
    if (got > 0) {
      pending_.append(buffer, static_cast<std::size_t>(got));
    } else if (got < 0 && errno != EINTR && errno != EAGAIN) {
      Fail("cannot read");  // EIO: the far end of a pseudo-terminal is gone
    } else if (got == 0 && (found & (POLLHUP | POLLERR)) != 0) {
      errno = EIO;  // a hung-up line reads as end of file
      Fail("cannot read");
    }
    // Otherwise nothing was there after all (another reader took it): wait on.
  }
  std::string reply;
  reply.swap(pending_);
  return reply;
}

void SerialPort::Prepare() {
  pending_.clear();
  tcflush(fd_, TCIFLUSH);
  char buffer[256];
  while (true) {
    ssize_t got = read(fd_, buffer, sizeof buffer);
    if (got > 0) continue;
    if (got < 0 && errno == EINTR) continue;
    break;  // nothing more (EAGAIN), or an error that the next read reports
  }
}
