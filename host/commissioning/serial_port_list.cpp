/*
 * Collects the serial ports as entries, joins them into one text with each name passed through
 * TerminalSafeText, and writes that text in a single call.
 */
#include "host/commissioning/serial_port_list.h"

#include <iostream>
#include <mutex>

#include "common/terminal_text.h"
#include "host/outputs/terminal_writer.h"

std::string ReadablePortList(const std::vector<SerialPortEntry>& ports) {
  std::string text;
  for (const SerialPortEntry& port : ports) {
    // Names come from the system, which may hold anything a file name can.
    text += TerminalSafeText(port.Device);
    // An empty driver is skipped along with its two spaces, so no gap is left.
    if (!port.Driver.empty()) text += "  " + TerminalSafeText(port.Driver);
    for (const std::string& name : port.StableNames) text += "  " + TerminalSafeText(name);
    text += "\n";
  }
  return text;
}

void RunPorts() {
  const std::vector<SerialPortEntry> ports = SystemSerialPorts();
  // Taken after the ports are gathered, so the lookup holds up no other writer.
  std::lock_guard<std::mutex> hold(TerminalMutex());
  if (ports.empty()) {
    WriteAndFlush(std::cerr, "pollhost: no serial ports found\n");
    return;
  }
  WriteAndFlush(std::cout, ReadablePortList(ports));
}
