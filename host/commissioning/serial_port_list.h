// pollhost ports: the serial ports of this machine, for --port.
//
// Linux: every tty of sysfs (sys/class/tty/NAME) that stands for a device (it has a
// "device" link: consoles, virtual terminals and pseudo-terminals have none) and whose
// node exists under dev/; a port of the 8250 family that reports the UART type 0 (no
// UART behind the name, as most ttyS are) is left out. Each is shown with its driver
// (that of its device, or for a UART on the serial-base bus that of its controller)
// and every link of dev/serial/by-id that points to it:
//     /dev/ttyUSB0  ftdi_sio  /dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A9X1-if00-port0
// Windows: the COM ports the system lists (the registry's HARDWARE\DEVICEMAP\SERIALCOMM),
// each with the name of its device:
//     COM3  \Device\Serial0
// Nothing listed is opened.
#pragma once

#include <string>
#include <vector>

struct SerialPortEntry {
  std::string Device;                    // what --port takes: /dev/ttyUSB0, COM3
  std::string Driver;                    // its driver or device name, "" when unknown
  std::vector<std::string> StableNames;  // its /dev/serial/by-id links, sorted
};

#if !defined(_WIN32)
// The ports of the system whose root is `root` ("/" for this machine; a test's fake
// tree otherwise); the paths shown are those of the system, without `root`. In the
// order of their names, numbers by value (ttyS2 before ttyS10).
std::vector<SerialPortEntry> SerialPortsUnder(const std::string& root);
#endif

// The ports of this machine.
std::vector<SerialPortEntry> SystemSerialPorts();

// One line per port, each ending in a line end.
std::string ReadablePortList(const std::vector<SerialPortEntry>& ports);

// Prints the list; says on standard error when there is no port.
void RunPorts();
