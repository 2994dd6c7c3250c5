#include "host/ports/serial_port.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace {

struct BaudRate {
  int Baud;
  speed_t Constant;
};

constexpr BaudRate kBaudRates[] = {
    {50, B50},           {75, B75},           {110, B110},         {134, B134},
    {150, B150},         {200, B200},         {300, B300},         {600, B600},
    {1200, B1200},       {1800, B1800},       {2400, B2400},       {4800, B4800},
    {9600, B9600},       {19200, B19200},     {38400, B38400},     {57600, B57600},
    {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000},
    {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000},
    {3500000, B3500000}, {4000000, B4000000},
};

const BaudRate* FindBaudRate(int baud) {
  for (const BaudRate& rate : kBaudRates) {
    if (rate.Baud == baud) return &rate;
  }
  return nullptr;
}

std::string SystemReason() { return std::strerror(errno); }

using Clock = std::chrono::steady_clock;

int MillisecondsLeft(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

}  // namespace

bool IsSupportedBaudRate(int baud) { return FindBaudRate(baud) != nullptr; }

std::string SupportedBaudRates() {
  std::string list;
  for (const BaudRate& rate : kBaudRates) {
    if (!list.empty()) list += ", ";
    list += std::to_string(rate.Baud);
  }
  return list;
}

std::unique_ptr<SerialPort> SerialPort::Open(const std::string& device, int baud,
                                             std::string* error) {
  int fd = OpenLine(device, baud, error);
  if (fd < 0) return nullptr;
  return std::unique_ptr<SerialPort>(new SerialPort(device, fd));
}

int SerialPort::OpenLine(const std::string& device, int baud, std::string* error) {
  const BaudRate* rate = FindBaudRate(baud);
  if (rate == nullptr) {
    *error = device + ": unsupported baud rate " + std::to_string(baud);
    return -1;
  }
  // O_NONBLOCK so that opening does not wait for a carrier; reads and writes wait in
  // poll() instead.
  int fd = open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    *error = device + ": cannot open: " + SystemReason();
    return -1;
  }
  termios settings{};
  if (tcgetattr(fd, &settings) != 0) {
    *error = device + ": not a serial line: " + SystemReason();
    close(fd);
    return -1;
  }
  cfmakeraw(&settings);
  settings.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS);
  settings.c_cflag |= CS8 | CLOCAL | CREAD;
  settings.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
  settings.c_cc[VMIN] = 0;
  settings.c_cc[VTIME] = 0;
  if (cfsetispeed(&settings, rate->Constant) != 0 || cfsetospeed(&settings, rate->Constant) != 0 ||
      tcsetattr(fd, TCSANOW, &settings) != 0) {
    *error =
        device + ": cannot set up the line at " + std::to_string(baud) + " baud: " + SystemReason();
    close(fd);
    return -1;
  }
  return fd;
}

SerialPort::~SerialPort() { close(fd_); }

void SerialPort::Fail(const char* what) const {
  throw PortFailure(device_ + ": " + what + ": " + SystemReason());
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
  Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMilliseconds);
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
      throw PortFailure(device_ + ": cannot write: the line took no more within " +
                        std::to_string(timeoutMilliseconds) + " ms (" + std::to_string(sent) +
                        " of " + std::to_string(frame.size()) + " bytes sent)");
    }
  }
}

std::string SerialPort::ReadUntil(char terminator, int timeoutMilliseconds) {
  Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMilliseconds);
  while (true) {
    std::size_t end = pending_.find(terminator);
    if (end != std::string::npos) {
      std::string reply = pending_.substr(0, end + 1);
      pending_.erase(0, end + 1);
      return reply;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() < 0) break;
    short found = 0;
    int events = WaitFor(POLLIN, static_cast<int>(left.count()), &found);
    if (events < 0) {
      if (errno == EINTR) continue;
      Fail("cannot wait for input");
    }
    if (events == 0) {
      if (left.count() == 0) break;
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
