// SerialPort: the POSIX serial backend, a serial device (or pseudo-terminal) behind one of the
// host's ports.
//
// Opening takes the line for pollhost alone and refuses lines that are not an
// instrument's:
// - opened with O_NOCTTY (it never becomes pollhost's controlling terminal) and O_CLOEXEC;
// - a device that is pollhost's own controlling terminal, standard input, output or error
//   is refused: frames written there would reach a person's terminal (and leave it raw);
// - the line is taken exclusively: an advisory lock (flock), which a second pollhost on
//   the same device (under any of its names) finds taken, and TIOCEXCL, which makes the
//   system refuse further opens by other programs (except the superuser's). Either way
//   the second one fails with "DEVICE: in use by another program", followed by the
//   holder's name and pid where the system tells them (line_holder.h);
// - the line's settings are saved and the line set raw at the baud rate, framing and
//   flow control given (raw_line_termios.h). They are restored, and TIOCEXCL undone, when
//   the port closes, and by RestoreEveryLine on the exits that skip destructors (a second
//   Ctrl-C, a fatal signal).
//
// Reads and writes wait with poll() up to the time-out, beside the run's stop descriptor:
// once a stop has been requested, a read returns at once with what has arrived and a
// write that would have to wait gives up (the frame goes unsent, the run is ending). Bytes
// read past a terminator are kept for the next read. A reply is bounded (LongestReply):
// past it, the rest up to the terminator is read and dropped, and the read hands over the
// reply's first byte alone, which the module's reply check always refuses, so the read
// counts as garbage and a line that floods without a terminator cannot grow memory.
// Prepare discards whatever is already readable: it asks the driver how much input waits
// (FIONREAD), and only a line that holds something has the driver's input queue flushed and
// the rest drained.
//
// The line reads with VMIN and VTIME 0, where an empty read means only that nothing is
// waiting: poll() may announce input that another reader of the same device (a modem
// manager, a second program) takes first. A line whose far end is gone shows as a hang-up
// (POLLHUP) or as a read error (EIO), and fails the port.
#pragma once

#include <termios.h>

#include <cstddef>
#include <memory>
#include <string>

#include "host/ports/port_backend.h"
#include "host/ports/reply_framing.h"
#include "host/ports/serial_line_settings.h"

class SerialPort : public PortBackend {
 public:
  // The longest reply a read keeps: far beyond any frame of the protocol (a read-values
  // reply of a whole value block is some 2,000 bytes).
  static constexpr std::size_t LongestReply = ::LongestReply;

  // Opens and sets up the device. `stopDescriptor` (-1: none) is polled beside the line:
  // readable, it cuts every wait short. HostFailure (HostFault) naming the device and the
  // reason when it cannot be opened, is taken, or is pollhost's own terminal.
  static std::unique_ptr<SerialPort> Open(const std::string& device, const SerialLineSettings& line,
                                          int stopDescriptor = -1);
  ~SerialPort() override;

  void Write(const std::string& frame, int timeoutMilliseconds) override;
  PortRead ReadUntil(char terminator, int timeoutMilliseconds) override;
  void Prepare() override;
  std::string Describe() const override { return device_; }

  // Puts every open line back to the settings it had before pollhost opened it.
  // Async-signal-safe: for the exits that skip destructors.
  static void RestoreEveryLine() noexcept;

 protected:
  // An open line: its descriptor and the settings to restore at close.
  struct OpenedLine {
    int Descriptor = -1;
    termios Saved{};
  };
  // Opens and sets up the device; fails as Open does.
  static OpenedLine OpenLine(const std::string& device, const SerialLineSettings& line);
  SerialPort(std::string device, const OpenedLine& line, int stopDescriptor);
  // Waits at most `timeoutMilliseconds` for `events` (POLLIN or POLLOUT) on the line or
  // for the stop: poll()'s answer, with the line's events in `found`. Virtual so that a
  // test can stand between the wait and the read or write that follows it, where other
  // users of the device act.
  virtual int WaitFor(short events, int timeoutMilliseconds, short* found);

 private:
  [[noreturn]] void Fail(const char* what) const;  // HostFailure with errno's text
  // Reads what the line holds now into pending_: false when nothing was there.
  bool ReadAvailable(short found);

  std::string device_;
  int fd_;
  termios saved_;
  int stopDescriptor_;
  bool stopped_ = false;  // the stop descriptor has been seen readable
  std::string pending_;   // read past the last terminator, not yet handed over
};
