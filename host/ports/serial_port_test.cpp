#include "host/ports/serial_port.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <thread>
#include <utility>

#include "common/baud_rates.h"
#include "host/ports/raw_line_termios.h"
#include "host/testing/failure_of.h"
#include "host/testing/pseudo_terminal.h"
#include "host/testing/scratch_files.h"

namespace {

std::unique_ptr<SerialPort> OpenPort(const PseudoTerminal& terminal,
                                     const SerialLineSettings& line = SerialLineSettings(),
                                     int stopDescriptor = -1) {
  std::unique_ptr<SerialPort> port;
  EXPECT_EQ(FailureOf([&] { port = SerialPort::Open(terminal.Device(), line, stopDescriptor); }),
            NoFailure);
  return port;
}

TEST(SerialPortTest, FramesPassRawBothWays) {
  PseudoTerminal terminal;
  std::unique_ptr<SerialPort> port = OpenPort(terminal);
  ASSERT_TRUE(port);
  port->Write("@01RD17\r", 2000);
  EXPECT_EQ(terminal.Receive(8), "@01RD17\r");  // no CR/LF translation on the way out
  terminal.Send("@01RD1E\r\n");
  EXPECT_EQ(port->ReadUntil('\r', 2000).Bytes, "@01RD1E\r");  // nor on the way in
}

TEST(SerialPortTest, ReadStopsAtTheTerminatorAndKeepsWhatFollows) {
  PseudoTerminal terminal;
  std::unique_ptr<SerialPort> port = OpenPort(terminal);
  ASSERT_TRUE(port);
  terminal.Send("ab\rcd");
  EXPECT_EQ(port->ReadUntil('\r', 2000).Bytes, "ab\r");
  // No terminator follows: after the time-out, what arrived.
  EXPECT_EQ(port->ReadUntil('\r', 50).Bytes, "cd");
  EXPECT_EQ(port->ReadUntil('\r', 0).Bytes, "");
}

TEST(SerialPortTest, PrepareDiscardsStaleInput) {
  PseudoTerminal terminal;
  std::unique_ptr<SerialPort> port = OpenPort(terminal);
  ASSERT_TRUE(port);
  terminal.Send("x\rstale");
  EXPECT_EQ(port->ReadUntil('\r', 2000).Bytes, "x\r");  // "stale" is now held by the port
  terminal.Send("@late\r");
  ASSERT_TRUE(terminal.Watcher().InputWaiting());
  port->Prepare();
  terminal.Send("@fresh\r");
  EXPECT_EQ(port->ReadUntil('\r', 2000).Bytes, "@fresh\r");
}

TEST(SerialPortTest, ALineWhoseFarEndIsGoneFails) {
  PseudoTerminal terminal;
  std::unique_ptr<SerialPort> port = OpenPort(terminal);
  ASSERT_TRUE(port);
  terminal.CloseMaster();
  EXPECT_THROW(port->ReadUntil('\r', 2000).Bytes, HostFailure);
}

// A port that shares its device with a rival reader (a modem manager, or the same device
// opened a second time): the first time poll() announces input, the rival takes all of it
// before the port reads. `AfterTheTheft` runs once, before the port's next wait.
class ContestedPort : public SerialPort {
 public:
  static std::unique_ptr<ContestedPort> Open(const std::string& device) {
    // The rival opens first: once the port has the line, the system refuses other opens.
    int rival = open(device.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    OpenedLine line;
    EXPECT_EQ(FailureOf([&] { line = OpenLine(device, SerialLineSettings()); }), NoFailure);
    if (line.Descriptor < 0 || rival < 0) return nullptr;
    return std::unique_ptr<ContestedPort>(new ContestedPort(device, line, rival));
  }
  ~ContestedPort() override { close(rival_); }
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
  ContestedPort(const std::string& device, const OpenedLine& line, int rival)
      : SerialPort(device, line, -1), rival_(rival) {}
  int rival_;
};

TEST(SerialPortTest, InputThatAnotherReaderTookIsNoFailureOfTheLine) {
  PseudoTerminal terminal;
  {
    std::unique_ptr<ContestedPort> port = ContestedPort::Open(terminal.Device());
    ASSERT_TRUE(port);
    terminal.Send("@taken\r");
    port->AfterTheTheft = [&terminal] { terminal.Send("@01RD1E\r"); };
    EXPECT_EQ(port->ReadUntil('\r', 10000).Bytes, "@01RD1E\r");  // the next reply, in time
    EXPECT_EQ(port->Stolen, "@taken\r");
  }
  {
    std::unique_ptr<ContestedPort> port = ContestedPort::Open(terminal.Device());
    ASSERT_TRUE(port);
    terminal.Send("@taken\r");
    EXPECT_EQ(port->ReadUntil('\r', 50).Bytes, "");  // nothing else comes: the time-out decides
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

// A reply past the bound: the read drops the rest up to the terminator and hands over the
// first byte alone, which no reply check accepts; what follows the terminator is the next
// reply, untouched.
TEST(SerialPortTest, AFloodIsCutToOneByteOfGarbage) {
  struct Flood {
    std::string Bytes;
    int TimeoutMilliseconds;  // of the first read
    std::string FirstRead;
    std::string SecondRead;
  };
  const std::string big(3 * SerialPort::LongestReply, 'x');
  const std::string longest = std::string(SerialPort::LongestReply - 1, 'z') + "\r";
  const Flood floods[] = {
      // The terminator comes in the end.
      {"y" + big + "\r@01RD1E\r", 5000, "y", "@01RD1E\r"},
      // It never comes: the time-out ends the read (the flood is all read well before).
      {"y" + big, 500, "y", ""},
      // Exactly at the bound, the reply is whole.
      {longest, 5000, longest, ""},
  };
  for (const Flood& flood : floods) {
    SCOPED_TRACE(flood.FirstRead.substr(0, 1) + " + " + std::to_string(flood.Bytes.size()));
    PseudoTerminal terminal;
    std::unique_ptr<SerialPort> port = OpenPort(terminal);
    ASSERT_TRUE(port);
    // The line holds less than the flood: the instrument's side sends it while the port reads.
    std::thread instrument([&terminal, &flood] { terminal.Send(flood.Bytes); });
    EXPECT_EQ(port->ReadUntil('\r', flood.TimeoutMilliseconds).Bytes, flood.FirstRead);
    instrument.join();
    EXPECT_EQ(port->ReadUntil('\r', 300).Bytes, flood.SecondRead);
  }
}

TEST(SerialPortTest, AStopCutsEveryWaitShort) {
  int stop[2];
  ASSERT_EQ(pipe2(stop, O_CLOEXEC), 0);
  PseudoTerminal terminal;  // whose instrument never reads
  std::unique_ptr<SerialPort> port = OpenPort(terminal, SerialLineSettings(), stop[0]);
  ASSERT_TRUE(port);
  terminal.Send("@01R");
  ASSERT_TRUE(terminal.Watcher().InputWaiting());
  ASSERT_EQ(write(stop[1], "", 1), 1);
  // With a time-out of ten minutes, a wait would hang the test: the stop ends the read at
  // once with what has arrived, and every later read likewise.
  EXPECT_EQ(port->ReadUntil('\r', 600000).Bytes, "@01R");
  terminal.Send("D1E\r@02");
  ASSERT_TRUE(terminal.Watcher().InputWaiting());
  EXPECT_EQ(port->ReadUntil('\r', 600000).Bytes, "D1E\r");
  EXPECT_EQ(port->ReadUntil('\r', 600000).Bytes, "@02");
  EXPECT_EQ(port->ReadUntil('\r', 600000).Bytes, "");
  // A write that would wait for a line that takes nothing gives up, without a failure:
  // the run is ending.
  EXPECT_EQ(FailureOf([&] { port->Write(std::string(1 << 20, 'x'), 600000); }), NoFailure);
  close(stop[0]);
  close(stop[1]);
}

TEST(SerialPortTest, OpeningFailuresNameTheDeviceAndTheSystemsReason) {
  SerialLineSettings oddBaud;
  oddBaud.Baud = 12345;
  EXPECT_EQ(FailureOf([] { SerialPort::Open("/nonexistent/ttyUSB9", SerialLineSettings()); }),
            "/nonexistent/ttyUSB9: cannot open: No such file or directory");
  EXPECT_EQ(FailureOf([] { SerialPort::Open("/dev/null", SerialLineSettings()); }),
            "/dev/null: not a serial line: Inappropriate ioctl for device");
  EXPECT_EQ(FailureOf([&] { SerialPort::Open("/dev/null", oddBaud); }),
            "/dev/null: unsupported baud rate 12345");
}

TEST(SerialPortTest, BaudRatesAreTheOnesTermiosOffers) {
  EXPECT_TRUE(IsSupportedBaudRate(9600));
  EXPECT_TRUE(IsSupportedBaudRate(115200));
  EXPECT_FALSE(IsSupportedBaudRate(9601));
  EXPECT_FALSE(IsSupportedBaudRate(0));
}

// The settings asked for, as termios bits: a pseudo-terminal keeps stop bits and flow
// control but always reports 8 data bits without parity, so these are checked here.
TEST(SerialPortTest, RawSettingsCarryTheFramingAndFlowAsked) {
  struct Case {
    SerialFraming Framing;
    FlowControl Flow;
    tcflag_t DataBits;
    tcflag_t ParityBits;  // PARENB, PARODD
    bool TwoStopBits;
  };
  const Case cases[] = {
      {{8, 'N', 1}, FlowControl::None, CS8, 0, false},
      {{7, 'E', 1}, FlowControl::RtsCts, CS7, PARENB, false},
      {{8, 'O', 2}, FlowControl::XonXoff, CS8, PARENB | PARODD, true},
      {{7, 'O', 2}, FlowControl::None, CS7, PARENB | PARODD, true},
      {{8, 'E', 2}, FlowControl::RtsCts, CS8, PARENB, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(FramingText(c.Framing) + " flow " + FlowControlName(c.Flow));
    SerialLineSettings line;
    line.Baud = 19200;
    line.Framing = c.Framing;
    line.Flow = c.Flow;
    termios settings{};
    // A line as a person's terminal leaves it: cooked, echoing, with flow control on.
    settings.c_iflag = ICRNL | IXON | IXANY | ISTRIP;
    settings.c_oflag = OPOST | ONLCR;
    settings.c_cflag = CS7 | PARENB | PARODD | CSTOPB | CRTSCTS | HUPCL;
    settings.c_lflag = ICANON | ECHO | ISIG | IEXTEN;
    settings.c_cc[VMIN] = 1;
    ASSERT_TRUE(MakeRawLineSettings(line, &settings));
    EXPECT_EQ(settings.c_cflag & CSIZE, c.DataBits);
    EXPECT_EQ(settings.c_cflag & (PARENB | PARODD), c.ParityBits);
    EXPECT_EQ((settings.c_cflag & CSTOPB) != 0, c.TwoStopBits);
    EXPECT_EQ((settings.c_iflag & INPCK) != 0, c.ParityBits != 0);
    EXPECT_EQ((settings.c_cflag & CRTSCTS) != 0, c.Flow == FlowControl::RtsCts);
    EXPECT_EQ(settings.c_iflag & (IXON | IXOFF | IXANY),
              c.Flow == FlowControl::XonXoff ? static_cast<tcflag_t>(IXON | IXOFF) : 0u);
    EXPECT_EQ(settings.c_cflag & (CLOCAL | CREAD), static_cast<tcflag_t>(CLOCAL | CREAD));
    EXPECT_EQ(settings.c_iflag & (ICRNL | ISTRIP), 0u);
    EXPECT_EQ(settings.c_oflag & OPOST, 0u);
    EXPECT_EQ(settings.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
    EXPECT_EQ(settings.c_cc[VMIN], 0);
    EXPECT_EQ(settings.c_cc[VTIME], 0);
    EXPECT_EQ(cfgetispeed(&settings), static_cast<speed_t>(B19200));
    EXPECT_EQ(cfgetospeed(&settings), static_cast<speed_t>(B19200));
  }
  SerialLineSettings unsupported;
  unsupported.Baud = 12345;
  termios settings{};
  EXPECT_FALSE(MakeRawLineSettings(unsupported, &settings));
}

TEST(SerialPortTest, TheLineIsPollhostsWhileOpenAndAsItWasAfter) {
  PseudoTerminal terminal;
  termios before = terminal.Watcher().Settings();
  before.c_lflag |= ICANON | ECHO;
  before.c_cc[VMIN] = 1;
  cfsetispeed(&before, B4800);
  cfsetospeed(&before, B4800);
  terminal.Watcher().Set(before);
  before = terminal.Watcher().Settings();  // as the line keeps them
  {
    SerialLineSettings line;
    line.Baud = 115200;
    line.Framing = {8, 'N', 2};
    line.Flow = FlowControl::RtsCts;
    std::unique_ptr<SerialPort> port = OpenPort(terminal, line);
    ASSERT_TRUE(port);
    const termios during = terminal.Watcher().Settings();
    EXPECT_EQ(cfgetospeed(&during), static_cast<speed_t>(B115200));
    EXPECT_NE(during.c_cflag & CSTOPB, 0u);
    EXPECT_NE(during.c_cflag & CRTSCTS, 0u);
    EXPECT_EQ(during.c_lflag & (ICANON | ECHO), 0u);
    EXPECT_TRUE(terminal.Watcher().TakenExclusively());
    // What a signal handler does on the way out, with the port still open.
    SerialPort::RestoreEveryLine();
    EXPECT_EQ(SettingsDifference(before, terminal.Watcher().Settings()), "");
    EXPECT_FALSE(terminal.Watcher().TakenExclusively());
  }
  terminal.Watcher().Set(before);
  OpenPort(terminal, SerialLineSettings()).reset();  // opened, then closed
  EXPECT_EQ(SettingsDifference(before, terminal.Watcher().Settings()), "");
  EXPECT_FALSE(terminal.Watcher().TakenExclusively());
}

TEST(SerialPortTest, ALineIsOpenedOnlyOnce) {
  PseudoTerminal terminal;
  const std::string alias = ScratchPath("alias");
  ASSERT_EQ(symlink(terminal.Device().c_str(), alias.c_str()), 0);
  {
    std::unique_ptr<SerialPort> port = OpenPort(terminal);
    ASSERT_TRUE(port);
    EXPECT_EQ(FailureOf([&] { SerialPort::Open(terminal.Device(), SerialLineSettings()); }),
              terminal.Device() + ": in use by another program");
    EXPECT_EQ(FailureOf([&] { SerialPort::Open(alias, SerialLineSettings()); }),
              alias + ": in use by another program");
  }
  EXPECT_EQ(FailureOf([&] { SerialPort::Open(alias, SerialLineSettings()); }), NoFailure);
  unlink(alias.c_str());
}

// The device is made pollhost's controlling terminal or one of its standard streams in a
// child process, which opens it as a port and reports what happened through a pipe.
TEST(SerialPortTest, PollhostsOwnTerminalIsRefused) {
  struct Case {
    const char* Role;
    int Stream;  // -1: the controlling terminal
  };
  const Case cases[] = {{"controlling terminal", -1},
                        {"standard input", 0},
                        {"standard output", 1},
                        {"standard error", 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Role);
    PseudoTerminal terminal;
    int report[2];
    ASSERT_EQ(pipe2(report, O_CLOEXEC), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      if (c.Stream < 0) {
        // A session leader without a terminal gets the first one it opens without O_NOCTTY.
        setsid();
        if (open(terminal.Device().c_str(), O_RDWR) < 0) _exit(3);
      } else {
        int fd = open(terminal.Device().c_str(), O_RDWR | O_NOCTTY);
        if (fd < 0 || dup2(fd, c.Stream) < 0) _exit(3);
      }
      std::string message =
          FailureOf([&] { SerialPort::Open(terminal.Device(), SerialLineSettings()); });
      (void)!write(report[1], message.data(), message.size());
      _exit(0);
    }
    close(report[1]);
    std::string message;
    char buffer[256];
    for (ssize_t got; (got = read(report[0], buffer, sizeof buffer)) > 0;) {
      message.append(buffer, static_cast<std::size_t>(got));
    }
    close(report[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(message,
              terminal.Device() + ": is pollhost's own " + c.Role + ", not an instrument line");
  }
}

}  // namespace
