// SerialPort: the POSIX serial backend, a serial device (or pseudo-terminal) behind one of the
// host's ports.
//
// The line is set raw, 8 data bits, no parity, one stop bit, no flow control, at the
// given baud rate. Reads and writes wait with poll() up to the time-out; bytes read past
// a terminator are kept for the next read. Prepare flushes the driver's input queue and
// drains whatever else is already readable.
//
// The line reads with VMIN and VTIME 0, where an empty read means only that nothing is
// waiting: poll() may announce input that another reader of the same device (a modem
// manager, a second program) takes first. A line whose far end is gone shows as a hang-up
// (POLLHUP) or as a read error (EIO), and fails the port.
#pragma once

#include <memory>
#include <string>

#include "host/ports/port_backend.h"

class SerialPort : public PortBackend {
 public:
  // Opens and configures the device. HostFailure (HostFault) naming the device and the
  // system's reason when it cannot.
  static std::unique_ptr<SerialPort> Open(const std::string& device, int baud);
  ~SerialPort() override;

  void Write(const std::string& frame, int timeoutMilliseconds) override;
  std::string ReadUntil(char terminator, int timeoutMilliseconds) override;
  void Prepare() override;
  std::string Describe() const override { return device_; }

 protected:
  // Opens and configures the device: its descriptor; fails as Open does.
  static int OpenLine(const std::string& device, int baud);
  SerialPort(std::string device, int descriptor) : device_(std::move(device)), fd_(descriptor) {}
  // Waits at most `timeoutMilliseconds` for `events` (POLLIN or POLLOUT) on the line:
  // poll()'s answer, with the events it reported in `found`. Virtual so that a test can
  // stand between the wait and the read or write that follows it, where other users of
  // the device act.
  virtual int WaitFor(short events, int timeoutMilliseconds, short* found);

 private:
  [[noreturn]] void Fail(const char* what) const;  // HostFailure with errno's text

  std::string device_;
  int fd_;
  std::string pending_;  // read past the last terminator, not yet handed over
};
