#include "host/ports/serial_port.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <functional>
#include <utility>

#include "common/baud_rates.h"
#include "host/testing/failure_of.h"

namespace {

// A pseudo-terminal: the test plays the instrument on the master side, the port under
// test opens the other side as a serial device.
class PseudoTerminal {
 public:
  PseudoTerminal() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ >= 0 && grantpt(master_) == 0 && unlockpt(master_) == 0) {
      device_ = ptsname(master_);
    }
  }
  ~PseudoTerminal() { CloseMaster(); }
  const std::string& Device() const { return device_; }
  void Send(const std::string& bytes) const {
    ASSERT_EQ(write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  std::string Receive(std::size_t count) const {
    std::string bytes;
    while (bytes.size() < count) {
      pollfd ready{master_, POLLIN, 0};
      if (poll(&ready, 1, 5000) <= 0) break;
      char buffer[64];
      ssize_t got = read(master_, buffer, sizeof buffer);
      if (got <= 0) break;
      bytes.append(buffer, static_cast<std::size_t>(got));
    }
    return bytes;
  }
  // Waits (bounded) until what was sent is readable on the device side, without taking it.
  bool ArrivedAtDevice() const {
    int watcher = open(device_.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
    if (watcher < 0) return false;
    pollfd ready{watcher, POLLIN, 0};
    bool arrived = poll(&ready, 1, 5000) == 1;
    close(watcher);
    return arrived;
  }
  void CloseMaster() {
    if (master_ >= 0) close(master_);
    master_ = -1;
  }

 private:
  int master_ = -1;
  std::string device_;
};

std::unique_ptr<SerialPort> OpenPort(const PseudoTerminal& terminal) {
  std::unique_ptr<SerialPort> port;
  EXPECT_EQ(FailureOf([&] { port = SerialPort::Open(terminal.Device(), 9600); }), NoFailure);
  return port;
}

TEST(SerialPortTest, FramesPassRawBothWays) {
  PseudoTerminal terminal;
  ASSERT_FALSE(terminal.Device().empty());
  std::unique_ptr<SerialPort> port = OpenPort(terminal);
  ASSERT_TRUE(port);
  port->Write("@01RD17\r", 2000);
  EXPECT_EQ(terminal.Receive(8), "@01RD17\r");  // no CR/LF translation on the way out
  terminal.Send("@01RD1E\r\n");
  EXPECT_EQ(port->ReadUntil('\r', 2000), "@01RD1E\r");  // nor on the way in
}

TEST(SerialPortTest, ReadStopsAtTheTerminatorAndKeepsWhatFollows) {
  PseudoTerminal terminal;
  std::unique_ptr<SerialPort> port = OpenPort(terminal);
  ASSERT_TRUE(port);
  terminal.Send("ab\rcd");
  EXPECT_EQ(port->ReadUntil('\r', 2000), "ab\r");
  // No terminator follows: after the time-out, what arrived.
  EXPECT_EQ(port->ReadUntil('\r', 50), "cd");
  EXPECT_EQ(port->ReadUntil('\r', 0), "");
}

TEST(SerialPortTest, PrepareDiscardsStaleInput) {
  PseudoTerminal terminal;
  std::unique_ptr<SerialPort> port = OpenPort(terminal);
  ASSERT_TRUE(port);
  terminal.Send("x\rstale");
  EXPECT_EQ(port->ReadUntil('\r', 2000), "x\r");  // "stale" is now held by the port
  terminal.Send("@late\r");
  ASSERT_TRUE(terminal.ArrivedAtDevice());
  port->Prepare();
  terminal.Send("@fresh\r");
  EXPECT_EQ(port->ReadUntil('\r', 2000), "@fresh\r");
}

TEST(SerialPortTest, ALineWhoseFarEndIsGoneFails) {
  PseudoTerminal terminal;
  std::unique_ptr<SerialPort> port = OpenPort(terminal);
  ASSERT_TRUE(port);
  terminal.CloseMaster();
  EXPECT_THROW(port->ReadUntil('\r', 2000), HostFailure);
}

// A port that shares its device with a rival reader (a modem manager, or the same device
// opened a second time): the first time poll() announces input, the rival takes all of it
// before the port reads. `AfterTheTheft` runs once, before the port's next wait.
class ContestedPort : public SerialPort {
 public:
  static std::unique_ptr<ContestedPort> Open(const std::string& device) {
    int fd = -1;
    EXPECT_EQ(FailureOf([&] { fd = OpenLine(device, 9600); }), NoFailure);
    if (fd < 0) return nullptr;
    return std::unique_ptr<ContestedPort>(new ContestedPort(device, fd));
  }
  ~ContestedPort() override {
    if (rival_ >= 0) close(rival_);
  }
  std::string Stolen;  // what the rival took
  std::function<void()> AfterTheTheft;

 protected:
  int WaitFor(short events, int timeoutMilliseconds, short* found) override {
    if (!Stolen.empty() && AfterTheTheft) std::exchange(AfterTheTheft, nullptr)();
    int result = SerialPort::WaitFor(events, timeoutMilliseconds, found);
    if (result > 0 && (*found & POLLIN) != 0 && Stolen.empty()) {
      char buffer[256];
      ssize_t got;
      while ((got = read(rival_, buffer, sizeof buffer)) > 0) {
        Stolen.append(buffer, static_cast<std::size_t>(got));
      }
    }
    return result;
  }

 private:
  ContestedPort(const std::string& device, int descriptor)
      : SerialPort(device, descriptor),
        rival_(open(device.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC)) {}
  int rival_;
};

TEST(SerialPortTest, InputThatAnotherReaderTookIsNoFailureOfTheLine) {
  PseudoTerminal terminal;
  {
    std::unique_ptr<ContestedPort> port = ContestedPort::Open(terminal.Device());
    ASSERT_TRUE(port);
    terminal.Send("@taken\r");
    port->AfterTheTheft = [&terminal] { terminal.Send("@01RD1E\r"); };
    EXPECT_EQ(port->ReadUntil('\r', 10000), "@01RD1E\r");  // the next reply, in time
    EXPECT_EQ(port->Stolen, "@taken\r");
  }
  {
    std::unique_ptr<ContestedPort> port = ContestedPort::Open(terminal.Device());
    ASSERT_TRUE(port);
    terminal.Send("@taken\r");
    EXPECT_EQ(port->ReadUntil('\r', 50), "");  // nothing else comes: the time-out decides
    EXPECT_EQ(port->Stolen, "@taken\r");
  }
}

TEST(SerialPortTest, AWriteThatTheFarEndDoesNotTakeFailsAtTheTimeOut) {
  PseudoTerminal terminal;  // whose instrument never reads
  std::unique_ptr<SerialPort> port = OpenPort(terminal);
  ASSERT_TRUE(port);
  // More than the line's buffers hold: the write fills them, then waits in vain.
  const std::string flood(1 << 20, 'x');
  try {
    port->Write(flood, 50);
    ADD_FAILURE() << "the whole megabyte went out";
  } catch (const HostFailure& failure) {
    EXPECT_THAT(failure.what(),
                testing::StartsWith(terminal.Device() + ": cannot write: the line took no more "
                                                        "within 50 ms ("));
    EXPECT_THAT(failure.what(), testing::EndsWith(" of 1048576 bytes sent)"));
  }
}

TEST(SerialPortTest, OpeningFailuresNameTheDeviceAndTheSystemsReason) {
  EXPECT_EQ(FailureOf([] { SerialPort::Open("/nonexistent/ttyUSB9", 9600); }),
            "/nonexistent/ttyUSB9: cannot open: No such file or directory");
  EXPECT_EQ(FailureOf([] { SerialPort::Open("/dev/null", 9600); }),
            "/dev/null: not a serial line: Inappropriate ioctl for device");
  EXPECT_EQ(FailureOf([] { SerialPort::Open("/dev/null", 12345); }),
            "/dev/null: unsupported baud rate 12345");
}

TEST(SerialPortTest, BaudRatesAreTheOnesTermiosOffers) {
  EXPECT_TRUE(IsSupportedBaudRate(9600));
  EXPECT_TRUE(IsSupportedBaudRate(115200));
  EXPECT_FALSE(IsSupportedBaudRate(9601));
  EXPECT_FALSE(IsSupportedBaudRate(0));
}

}  // namespace
