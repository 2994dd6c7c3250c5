/*
 * Plays an instrument on the master side of a pseudo-terminal while a second descriptor watches
 * the device side. The constructor unlocks the device and opens the watcher at once, before a
 * caller can learn the name and let a port take the line. Sending and receiving go through the
 * master; settings, waiting input and exclusive use are asked of the watcher. Waits are poll
 * timeouts, so a silent peer gives a short result instead of a hang.
 */
#include "host/testing/pseudo_terminal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>

LineWatcher::LineWatcher(const std::string& device)
    : fd_(open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC)) {
  EXPECT_GE(fd_, 0) << "cannot open " << device;
}

LineWatcher::~LineWatcher() {
  if (fd_ >= 0) close(fd_);
}

termios LineWatcher::Settings() const {
  termios settings{};
  EXPECT_EQ(tcgetattr(fd_, &settings), 0);
  return settings;
}

void LineWatcher::Set(const termios& settings) const {
  EXPECT_EQ(tcsetattr(fd_, TCSANOW, &settings), 0);
}

bool LineWatcher::InputWaiting() const {
  pollfd ready{fd_, POLLIN, 0};
  return poll(&ready, 1, 5000) == 1;
}

bool LineWatcher::TakenExclusively() const {
  int exclusive = 0;
  EXPECT_EQ(ioctl(fd_, TIOCGEXCL, &exclusive), 0);
  return exclusive != 0;
}

// With VMIN expected as 1 and found as 0 the result is "VMIN 0 instead of 1"; later differences
// are not listed.
std::string SettingsDifference(const termios& expected, const termios& actual) {
  struct Field {
    const char* Name;
    unsigned long Expected, Actual;
  };
  const Field fields[] = {
      {"c_iflag", expected.c_iflag, actual.c_iflag},
      {"c_oflag", expected.c_oflag, actual.c_oflag},
      {"c_cflag", expected.c_cflag, actual.c_cflag},
      {"c_lflag", expected.c_lflag, actual.c_lflag},
      {"VMIN", expected.c_cc[VMIN], actual.c_cc[VMIN]},
      {"VTIME", expected.c_cc[VTIME], actual.c_cc[VTIME]},
      {"input speed", cfgetispeed(&expected), cfgetispeed(&actual)},
      {"output speed", cfgetospeed(&expected), cfgetospeed(&actual)},
  };
  for (const Field& field : fields) {
    if (field.Expected != field.Actual) {
      return std::string(field.Name) + " " + std::to_string(field.Actual) + " instead of " +
             std::to_string(field.Expected);
    }
  }
  return "";
}

PseudoTerminal::PseudoTerminal() {
  master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  // The device side cannot be opened before grantpt and unlockpt have succeeded, so the name is
  // taken last and stays empty on failure.
  if (master_ >= 0 && grantpt(master_) == 0 && unlockpt(master_) == 0) device_ = ptsname(master_);
  EXPECT_FALSE(device_.empty()) << "no pseudo-terminal";
  watcher_ = std::make_unique<LineWatcher>(device_);
}

PseudoTerminal::~PseudoTerminal() { CloseMaster(); }

void PseudoTerminal::Send(const std::string& bytes) const {
  ASSERT_EQ(write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

std::string PseudoTerminal::Receive(std::size_t count, int limitMilliseconds) const {
  std::string bytes;
  // The limit starts anew for each piece. The read is capped at what is still missing, so bytes
  // beyond `count` stay queued for the next call.
  while (bytes.size() < count) {
    pollfd ready{master_, POLLIN, 0};
    if (poll(&ready, 1, limitMilliseconds) <= 0) break;
    char buffer[64];
    ssize_t got = read(master_, buffer, std::min(sizeof buffer, count - bytes.size()));
    if (got <= 0) break;
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
  return bytes;
}

std::string PseudoTerminal::ReceiveFrame(int limitMilliseconds) const {
  std::string frame;
  // Reading byte by byte leaves whatever follows the CR in the line: from "A\rB" this returns
  // "A\r", and B is there for the next call.
  while (frame.empty() || frame.back() != '\r') {
    std::string piece = Receive(1, limitMilliseconds);
    if (piece.empty()) break;
    frame += piece;
  }
  return frame;
}

void PseudoTerminal::CloseMaster() {
  if (master_ >= 0) close(master_);
  master_ = -1;
}
