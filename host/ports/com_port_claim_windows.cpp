#include <windows.h>

#include <algorithm>

#include "host/base/host_failure.h"
#include "host/base/windows_error_text.h"
#include "host/ports/com_port_claim.h"
#include "host/ports/port_in_use.h"
#include "host/ports/serial_port_windows.h"

namespace {

constexpr char ClaimPrefix[] = "Global\\asciidrv-port-";
constexpr char DevicePrefix[] = "\\\\.\\";

}  // namespace

std::string ComPortClaim::NameFor(const std::string& device) {
  std::string name = WindowsSerialPort::SystemName(device);
  if (name.compare(0, 4, DevicePrefix) == 0) name.erase(0, 4);
  // The system's device names are the same in either case; a backslash is the one
  // character a name of the object namespace may not hold past its prefix.
  std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) {
    return c == '\\' ? '/' : static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  });
  return ClaimPrefix + name;
}

ComPortClaim::ComPortClaim(const std::string& device) {
  HANDLE mutex = CreateMutexA(nullptr, FALSE, NameFor(device).c_str());
  const DWORD error = GetLastError();
  if (mutex == nullptr && error == ERROR_ACCESS_DENIED) {
    throw HostFailure::HostFault(PortInUseText(device));  // another account's claim
  }
  if (mutex == nullptr) {
    throw HostFailure::HostFault(device + ": cannot lock: " + WindowsErrorText(error));
  }
  if (error == ERROR_ALREADY_EXISTS) {
    CloseHandle(mutex);
    throw HostFailure::HostFault(PortInUseText(device));
  }
  mutex_ = mutex;
}

ComPortClaim::~ComPortClaim() { CloseHandle(static_cast<HANDLE>(mutex_)); }
