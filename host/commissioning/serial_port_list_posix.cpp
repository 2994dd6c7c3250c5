#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <tuple>

#include "host/commissioning/serial_port_list.h"

namespace fs = std::filesystem;

namespace {

// The serial core's "type" of a port with no UART behind it (PORT_UNKNOWN).
const char NoUart[] = "0";

std::string FirstLineOf(const fs::path& file) {
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);
  return line;
}

// ttyS2 before ttyS10: the names' letters as text, their trailing digits by value.
bool NameOrder(const std::string& a, const std::string& b) {
  auto split = [](const std::string& name) {
    std::size_t digits = name.size();
    while (digits > 0 && std::isdigit(static_cast<unsigned char>(name[digits - 1]))) --digits;
    const std::string number = name.substr(digits);
    return std::make_tuple(name.substr(0, digits), number.size(), number);
  };
  return split(a) < split(b);
}

// The by-id links of dev/serial/by-id, by the tty name each points to.
std::vector<std::pair<std::string, std::string>> StableLinks(const fs::path& root) {
  std::vector<std::pair<std::string, std::string>> links;
  std::error_code error;
  for (fs::directory_iterator it(root / "dev/serial/by-id", error), end; !error && it != end;
       it.increment(error)) {
    const fs::path target = fs::read_symlink(it->path(), error);
    if (error) {
      error.clear();
      continue;
    }
    links.emplace_back(target.filename().string(),
                       "/dev/serial/by-id/" + it->path().filename().string());
  }
  return links;
}

// The driver of the device behind a tty. Since Linux 6.5 a UART's tty hangs off a port
// device of the serial-base bus, whose driver ("port") is the same for every UART: the
// driver that names the hardware is its controller's, further up.
std::string DriverOf(const fs::path& tty) {
  std::error_code error;
  fs::path device = fs::canonical(tty / "device", error);
  for (int level = 0; !error && level < 4; ++level, device = device.parent_path()) {
    const fs::path driver = fs::read_symlink(device / "driver", error);
    if (error) {
      error.clear();
      continue;
    }
    if (driver.parent_path().parent_path().filename() != "serial-base") {
      return driver.filename().string();
    }
  }
  return "";
}

}  // namespace

std::vector<SerialPortEntry> SerialPortsUnder(const std::string& rootText) {
  const fs::path root(rootText);
  const std::vector<std::pair<std::string, std::string>> links = StableLinks(root);
  std::vector<std::string> names;
  std::error_code error;
  for (fs::directory_iterator it(root / "sys/class/tty", error), end; !error && it != end;
       it.increment(error)) {
    const fs::path tty = it->path();
    std::error_code missing;
    if (!fs::exists(tty / "device", missing)) continue;
    if (fs::exists(tty / "type", missing) && FirstLineOf(tty / "type") == NoUart) continue;
    if (!fs::exists(root / "dev" / tty.filename(), missing)) continue;
    names.push_back(tty.filename().string());
  }
  std::sort(names.begin(), names.end(), NameOrder);

  std::vector<SerialPortEntry> ports;
  for (const std::string& name : names) {
    SerialPortEntry port;
    port.Device = "/dev/" + name;
    port.Driver = DriverOf(root / "sys/class/tty" / name);
    for (const auto& link : links) {
      if (link.first == name) port.StableNames.push_back(link.second);
    }
    std::sort(port.StableNames.begin(), port.StableNames.end());
    ports.push_back(std::move(port));
  }
  return ports;
}

std::vector<SerialPortEntry> SystemSerialPorts() { return SerialPortsUnder("/"); }
