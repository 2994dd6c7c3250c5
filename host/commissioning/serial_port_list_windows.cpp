#include <windows.h>

#include <algorithm>
#include <string>

#include "host/commissioning/serial_port_list.h"

namespace {

// COM2 before COM10.
bool PortOrder(const SerialPortEntry& a, const SerialPortEntry& b) {
  if (a.Device.size() != b.Device.size()) return a.Device.size() < b.Device.size();
  return a.Device < b.Device;
}

}  // namespace

// The system keeps one value per serial port it knows: the device's name, holding the
// port's COM name. No key: no serial port.
std::vector<SerialPortEntry> SystemSerialPorts() {
  std::vector<SerialPortEntry> ports;
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ, &key) !=
      ERROR_SUCCESS) {
    return ports;
  }
  for (DWORD index = 0;; ++index) {
    char name[256];
    DWORD nameLength = sizeof name;
    BYTE data[256];
    DWORD dataLength = sizeof data - 1;
    DWORD type = 0;
    const LONG result =
        RegEnumValueA(key, index, name, &nameLength, nullptr, &type, data, &dataLength);
    if (result == ERROR_NO_MORE_ITEMS) break;
    if (result != ERROR_SUCCESS || type != REG_SZ) continue;
    data[dataLength] = 0;  // a value stored without its terminator
    SerialPortEntry port;
    port.Device = reinterpret_cast<const char*>(data);
    port.Driver.assign(name, nameLength);
    if (!port.Device.empty()) ports.push_back(std::move(port));
  }
  RegCloseKey(key);
  std::sort(ports.begin(), ports.end(), PortOrder);
  return ports;
}
