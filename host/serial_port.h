// SerialPort: a serial device (or pseudo-terminal) behind one of the host's ports.
//
// The line is set raw, 8 data bits, no parity, one stop bit, no flow control, at the
// given baud rate. Reads wait with poll() up to the time-out; bytes read past a
// terminator are kept for the next read. Prepare flushes the driver's input queue and
// drains whatever else is already readable.
#pragma once

#include <memory>
#include <string>

#include "host/port_backend.h"

// The baud rates termios offers here.
bool IsSupportedBaudRate(int baud);
std::string SupportedBaudRates();  // "50, 75, ... 4000000", for messages

class SerialPort : public PortBackend {
 public:
  // Opens and configures the device. Null on failure, with `error` naming the device and
  // the system's reason.
  static std::unique_ptr<SerialPort> Open(const std::string& device, int baud, std::string* error);
  ~SerialPort() override;

  void Write(const std::string& frame) override;
  std::string ReadUntil(char terminator, int timeoutMilliseconds) override;
  void Prepare() override;
  std::string Describe() const override { return device_; }

 private:
  SerialPort(std::string device, int descriptor) : device_(std::move(device)), fd_(descriptor) {}
  [[noreturn]] void Fail(const char* what) const;  // raises PortFailure with errno's text

  std::string device_;
  int fd_;
  std::string pending_;  // read past the last terminator, not yet handed over
};
