// WindowsSerialPort: the Windows serial backend, a COM port behind one of the host's ports,
// through the system's communications calls. It keeps the POSIX backend's framing and
// time-outs (serial_port.h): raw bytes both ways, a read ends at the terminator or at the
// time-out with what arrived, bytes past the terminator stay for the next read, a reply
// longer than LongestReply is handed over as its first byte alone, Prepare discards stale
// input, a write that the line does not take in time fails the port. A stop request does
// not cut its waits short: they end at their time-out.
//
// The port is claimed for this pollhost first (com_port_claim.h): a port that another
// pollhost holds is refused as "COM5: in use by another program", as is one that another
// program has open (the system refuses the open: access denied).
//
// The port is opened exclusively as \\.\COMn, which also reaches COM10 and above, and set
// raw (SetCommState): binary, the line's baud rate, framing (8N1 unless given) and flow
// control (none unless given: RTS/CTS, or XON/XOFF), DTR on, as a terminal program sets
// them.
//
// Reading. The read time-outs (SetCommTimeouts) cannot stop a read at a terminator byte,
// and a read that asks for more bytes than have come waits for its whole time-out. So
// ReadUntil takes what the driver holds (ClearCommError tells how much) and, when it holds
// nothing, waits for a single byte, at most until the deadline: it returns as soon as the
// terminator has come, without the delay an inter-byte time-out would add.
//
// Prepare is PurgeComm of the input, plus what arrives while it runs.
#pragma once

#include <memory>
#include <string>

#include "host/ports/com_port_claim.h"
#include "host/ports/port_backend.h"
#include "host/ports/reply_framing.h"
#include "host/ports/serial_line_settings.h"

class WindowsSerialPort : public PortBackend {
 public:
  // Claims, opens and configures the port. HostFailure (HostFault) naming the device and
  // the system's reason when it cannot, or that it is in use.
  static std::unique_ptr<WindowsSerialPort> Open(const std::string& device,
                                                 const SerialLineSettings& line);
  // The name the system opens for `device`: "\\.\COM5" for "COM5", "com5" or "\\.\com5",
  // so that two spellings of one port compare equal; any other name as given.
  static std::string SystemName(const std::string& device);
  ~WindowsSerialPort() override;
  WindowsSerialPort(const WindowsSerialPort&) = delete;
  WindowsSerialPort& operator=(const WindowsSerialPort&) = delete;

  void Write(const std::string& frame, int timeoutMilliseconds) override;
  PortRead ReadUntil(char terminator, int timeoutMilliseconds) override;
  void Prepare() override;
  std::string Describe() const override { return device_; }

  // The longest reply kept whole, as the POSIX backend's.
  static constexpr std::size_t LongestReply = ::LongestReply;

 private:
  WindowsSerialPort(std::string device, std::unique_ptr<ComPortClaim> claim, void* handle)
      : device_(std::move(device)), claim_(std::move(claim)), handle_(handle) {}
  // How many bytes the driver holds that have not been read.
  unsigned long BytesWaiting() const;
  // Reads at most `count` bytes into pending_, waiting at most `timeoutMilliseconds` for the
  // first of them; how many came.
  unsigned long ReadIntoPending(unsigned long count, int timeoutMilliseconds);
  [[noreturn]] void Fail(const char* what) const;  // HostFailure with the system's reason

  std::string device_;
  std::unique_ptr<ComPortClaim> claim_;  // ends after the handle is closed
  void* handle_;                         // the port's HANDLE (<windows.h> stays out of this header)
  std::string pending_;                  // read past the last terminator, not yet handed over
};
