#include "host/ports/serial_port_windows.h"

#include <windows.h>

#include <algorithm>
#include <cctype>
#include <chrono>

#include "common/baud_rates.h"
#include "common/deadline.h"
#include "host/base/windows_error_text.h"
#include "host/ports/line_lost.h"
#include "host/ports/port_in_use.h"

namespace {

constexpr char DevicePrefix[] = "\\\\.\\";  // \\.\ : the system's device names

// Read at most this much of what the driver holds at a time.
constexpr unsigned long ReadChunk = 256;

HANDLE AsHandle(void* handle) { return static_cast<HANDLE>(handle); }

std::string SystemReason() { return WindowsErrorText(GetLastError()); }

bool IsComName(const std::string& name) {
  if (name.size() < 4) return false;
  std::string letters = name.substr(0, 3);
  std::transform(letters.begin(), letters.end(), letters.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return letters == "COM" && std::all_of(name.begin() + 3, name.end(),
                                         [](unsigned char c) { return std::isdigit(c) != 0; });
}

// A time-out for the system's calls: at least 1 ms, since 0 means "no time-out at all".
DWORD SystemTimeout(int milliseconds) { return static_cast<DWORD>(std::max(milliseconds, 1)); }

// Reads wait at most `readMilliseconds` in all for the bytes they ask for, writes at most
// `writeMilliseconds`.
bool SetTimeouts(HANDLE handle, int readMilliseconds, int writeMilliseconds) {
  COMMTIMEOUTS timeouts{};
  timeouts.ReadIntervalTimeout = 0;  // no limit between bytes: only the total counts
  timeouts.ReadTotalTimeoutMultiplier = 0;
  timeouts.ReadTotalTimeoutConstant = SystemTimeout(readMilliseconds);
  timeouts.WriteTotalTimeoutMultiplier = 0;
  timeouts.WriteTotalTimeoutConstant = SystemTimeout(writeMilliseconds);
  return SetCommTimeouts(handle, &timeouts) != 0;
}

}  // namespace

std::string WindowsSerialPort::SystemName(const std::string& device) {
  std::string name = device;
  if (name.compare(0, 4, DevicePrefix) == 0) name.erase(0, 4);
  if (!IsComName(name)) return device;
  return DevicePrefix + std::string("COM") + name.substr(3);
}

std::unique_ptr<WindowsSerialPort> WindowsSerialPort::Open(const std::string& device,
                                                           const SerialLineSettings& settings) {
  const int baud = settings.Baud;
  if (!IsSupportedBaudRate(baud)) {
    throw HostFailure::HostFault(device + ": unsupported baud rate " + std::to_string(baud));
  }
  // Claimed before it is opened: a port that another pollhost polls is not touched.
  auto claim = std::make_unique<ComPortClaim>(device);
  HANDLE handle = CreateFileA(SystemName(device).c_str(), GENERIC_READ | GENERIC_WRITE,
                              0,  // exclusive: a second user would read this port's replies
                              nullptr, OPEN_EXISTING, 0, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    // What a port that another program has open answers (its share mode 0, or ours).
    if (GetLastError() == ERROR_ACCESS_DENIED) throw HostFailure::HostFault(PortInUseText(device));
    throw HostFailure::HostFault(device + ": cannot open: " + SystemReason());
  }
  // Owns the handle and the claim from here on, also when the set-up below fails.
  std::unique_ptr<WindowsSerialPort> port(new WindowsSerialPort(device, std::move(claim), handle));
  DCB line{};
  line.DCBlength = sizeof line;
  if (!GetCommState(handle, &line)) {
    throw HostFailure::HostFault(device + ": not a serial line: " + SystemReason());
  }
  const bool hardwareFlow = settings.Flow == FlowControl::RtsCts;
  const bool softwareFlow = settings.Flow == FlowControl::XonXoff;
  line.BaudRate = static_cast<DWORD>(baud);
  line.fBinary = TRUE;
  line.fParity = settings.Framing.Parity != 'N';
  line.fOutxCtsFlow = hardwareFlow;
  line.fOutxDsrFlow = FALSE;
  line.fDtrControl = DTR_CONTROL_ENABLE;
  line.fDsrSensitivity = FALSE;
  line.fTXContinueOnXoff = TRUE;
  line.fOutX = softwareFlow;
  line.fInX = softwareFlow;
  line.fErrorChar = FALSE;
  line.fNull = FALSE;
  line.fRtsControl = hardwareFlow ? RTS_CONTROL_HANDSHAKE : RTS_CONTROL_ENABLE;
  line.fAbortOnError = FALSE;
  line.XonChar = 0x11;
  line.XoffChar = 0x13;
  line.ByteSize = static_cast<BYTE>(settings.Framing.DataBits);
  line.Parity = settings.Framing.Parity == 'E'   ? EVENPARITY
                : settings.Framing.Parity == 'O' ? ODDPARITY
                                                 : NOPARITY;
  line.StopBits = settings.Framing.StopBits == 2 ? TWOSTOPBITS : ONESTOPBIT;
  if (!SetCommState(handle, &line) || !SetTimeouts(handle, 1, 1)) {
    throw HostFailure::HostFault(device + ": cannot set up the line at " + std::to_string(baud) +
                                 " baud, " + FramingText(settings.Framing) + ": " + SystemReason());
  }
  PurgeComm(handle, PURGE_RXCLEAR | PURGE_TXCLEAR);
  return port;
}

WindowsSerialPort::~WindowsSerialPort() { CloseHandle(AsHandle(handle_)); }

void WindowsSerialPort::Fail(const char* what) const {
  const DWORD error = GetLastError();
  const std::string message = device_ + ": " + what + ": " + WindowsErrorText(error);
  // The port is gone: a USB adapter unplugged answers with one of these until its handle
  // is closed.
  if (error == ERROR_DEVICE_REMOVED || error == ERROR_BAD_COMMAND || error == ERROR_ACCESS_DENIED ||
      error == ERROR_OPERATION_ABORTED || error == ERROR_GEN_FAILURE ||
      error == ERROR_DEV_NOT_EXIST) {
    throw LineLost(message);
  }
  throw HostFailure::HostFault(message);
}

unsigned long WindowsSerialPort::BytesWaiting() const {
  DWORD errors = 0;
  COMSTAT status{};
  if (!ClearCommError(AsHandle(handle_), &errors, &status)) Fail("cannot read");
  return status.cbInQue;
}

unsigned long WindowsSerialPort::ReadIntoPending(unsigned long count, int timeoutMilliseconds) {
  // The write time-out is set again before every write.
  if (!SetTimeouts(AsHandle(handle_), timeoutMilliseconds, 1)) Fail("cannot read");
  char buffer[ReadChunk];
  DWORD got = 0;
  if (!ReadFile(AsHandle(handle_), buffer, std::min(count, ReadChunk), &got, nullptr)) {
    Fail("cannot read");
  }
  pending_.append(buffer, got);
  return got;
}

void WindowsSerialPort::Write(const std::string& frame, int timeoutMilliseconds) {
  // A far end that holds the line (flow control, a full buffer) keeps the write from
  // finishing; the write time-out then ends it, as a read's does.
  if (!SetTimeouts(AsHandle(handle_), 1, timeoutMilliseconds)) Fail("cannot write");
  DWORD sent = 0;
  const BOOL written =
      WriteFile(AsHandle(handle_), frame.data(), static_cast<DWORD>(frame.size()), &sent, nullptr);
  const DWORD error = written ? ERROR_SUCCESS : GetLastError();
  if (!written && error != ERROR_TIMEOUT && error != ERROR_SEM_TIMEOUT) Fail("cannot write");
  if (sent < frame.size()) {
    throw HostFailure::HostFault(device_ + ": cannot write: the line took no more within " +
                                 std::to_string(timeoutMilliseconds) + " ms (" +
                                 std::to_string(sent) + " of " + std::to_string(frame.size()) +
                                 " bytes sent)");
  }
}

PortRead WindowsSerialPort::ReadUntil(char terminator, int timeoutMilliseconds) {
  DeadlineClock::time_point deadline =
      DeadlineAfter(std::chrono::milliseconds(timeoutMilliseconds));
  ReplyFraming framing;
  while (true) {
    PortRead read;
    if (framing.Take(pending_, terminator, &read)) return read;
    // Past the deadline, no more reading: a line that streams bytes without the terminator
    // cannot keep the read going.
    if (DeadlineClock::now() > deadline) break;
    unsigned long waiting = BytesWaiting();
    if (waiting > 0) {
      ReadIntoPending(waiting, 1);  // they are there: no wait
      continue;
    }
    int left = MillisecondsLeft(deadline);
    if (left == 0) break;
    ReadIntoPending(1, left);  // nothing within `left` leaves the loop at the deadline
  }
  return framing.AtDeadline(pending_);
}

void WindowsSerialPort::Prepare() {
  pending_.clear();
  if (!PurgeComm(AsHandle(handle_), PURGE_RXCLEAR | PURGE_RXABORT)) Fail("cannot discard input");
  // What came while the driver's queue was emptied.
  for (unsigned long waiting = BytesWaiting(); waiting > 0; waiting = BytesWaiting()) {
    ReadIntoPending(waiting, 1);
    pending_.clear();
  }
}
