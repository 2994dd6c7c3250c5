#include "host/command_line.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <map>
#include <set>

#include "host/ports/serial_port.h"

const char kUsage[] =
    "usage: pollhost [--module PATH] [--port ID=sim | --port ID=DEVICE[@BAUD]]...\n"
    "                [--channels FILE] [--cycles N] [--interval MS] [--timeout MS]\n"
    "                [--readback on|off] [--json] [--archive FILE] [--trace]\n"
    "       pollhost [--module PATH] dump FILE\n"
    "\n"
    "Loads the asciidrv module, lends it the host services and polls the channels of a\n"
    "channel table on serial ports or on simulated instruments.\n"
    "\n"
    "  --module PATH      the module to load (default: libasciidrv.so beside pollhost,\n"
    "                     then in ../lib)\n"
    "  --port ID=sim      port ID is the embedded simulated instrument bank\n"
    "  --port ID=DEVICE[@BAUD]\n"
    "                     port ID is a serial device, raw 8N1 (default 9600 baud);\n"
    "                     without --port: 1=sim\n"
    "  --channels FILE    channel table, CSV with the header\n"
    "                     port,key,device,code,channel,write,value,name\n"
    "                     (without it: a demo table on port 1)\n"
    "  --cycles N         poll cycles (default 1 with --channels, 5 for the demo;\n"
    "                     0: until Ctrl-C, which ends after the current cycle)\n"
    "  --interval MS      pause between cycles (default 0; 500 for the demo)\n"
    "  --timeout MS       reply, write and port-lock time-out (default 1000)\n"
    "  --readback on|off  switch the read-back after parameter writes before polling\n"
    "  --json             one JSON object per line: data, error and cycle events\n"
    "  --archive FILE     store every delivered data object in an archive file\n"
    "  --trace            every frame sent and received, on standard error\n"
    "  dump FILE          print the data objects of an archive as JSON lines\n"
    "  --help             this text\n";

namespace {

bool ParseNumber(const std::string& text, long long low, long long high, long long* value) {
  if (text.empty() ||
      !(std::isdigit(static_cast<unsigned char>(text[0])) || text[0] == '-' || text[0] == '+')) {
    return false;
  }
  char* end = nullptr;
  errno = 0;
  long long number = std::strtoll(text.c_str(), &end, 10);
  if (errno != 0 || *end != '\0' || number < low || number > high) return false;
  *value = number;
  return true;
}

bool ParsePort(const std::string& text, PortArgument* port, std::string* error) {
  port->Text = text;
  std::size_t equals = text.find('=');
  long long id = 0;
  if (equals == std::string::npos ||
      !ParseNumber(text.substr(0, equals), -2147483648LL, 2147483647LL, &id)) {
    *error = "--port " + text + ": expected ID=sim or ID=DEVICE[@BAUD] with an integer ID";
    return false;
  }
  port->Id = static_cast<int>(id);
  std::string target = text.substr(equals + 1);
  if (target == "sim") {
    port->Simulated = true;
    return true;
  }
  std::size_t at = target.rfind('@');
  port->Device = target.substr(0, at);
  if (port->Device.empty()) {
    *error = "--port " + text + ": no device given";
    return false;
  }
  if (at != std::string::npos) {
    long long baud = 0;
    std::string baudText = target.substr(at + 1);
    if (!ParseNumber(baudText, 1, 2147483647LL, &baud) ||
        !IsSupportedBaudRate(static_cast<int>(baud))) {
      *error = "--port " + text + ": unsupported baud rate \"" + baudText +
               "\" (supported: " + SupportedBaudRates() + ")";
      return false;
    }
    port->Baud = static_cast<int>(baud);
  }
  return true;
}

// The device as the system knows it: symbolic links and "." or ".." resolved, when it
// exists (a device that does not is compared as given; opening it reports it later).
std::string ResolvedDevice(const std::string& device) {
  char resolved[PATH_MAX];
  return realpath(device.c_str(), resolved) != nullptr ? std::string(resolved) : device;
}

// Two ports on one device would each read the other's replies. False with `error` for the
// first port whose device an earlier port already has.
bool CheckDevicesDiffer(const std::vector<PortArgument>& ports, std::string* error) {
  std::map<std::string, const PortArgument*> owners;  // by resolved device
  for (const PortArgument& port : ports) {
    if (port.Simulated) continue;  // every sim port has instruments of its own
    std::string resolved = ResolvedDevice(port.Device);
    auto [owner, added] = owners.emplace(resolved, &port);
    if (added) continue;
    *error = "--port " + port.Text + ": " + port.Device +
             (resolved == port.Device ? " is" : " is " + resolved + ",") +
             " already given to port " + std::to_string(owner->second->Id);
    return false;
  }
  return true;
}

}  // namespace

bool ParseCommandLine(const std::vector<std::string>& arguments, HostOptions* options,
                      std::string* error) {
  HostOptions parsed;
  std::vector<std::string> positional;
  std::vector<std::string> pollingOptions;  // for the check that dump takes none
  std::set<int> portIds;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    std::string name = arguments[i];
    std::optional<std::string> inlineValue;
    if (name.rfind("--", 0) == 0) {
      std::size_t equals = name.find('=');
      if (equals != std::string::npos) {
        inlineValue = name.substr(equals + 1);
        name = name.substr(0, equals);
      }
    } else if (name != "-h") {
      positional.push_back(name);
      continue;
    }
    auto value = [&](std::string* out) {
      if (inlineValue) {
        *out = *inlineValue;
        return true;
      }
      if (i + 1 >= arguments.size()) {
        *error = name + " needs a value";
        return false;
      }
      *out = arguments[++i];
      return true;
    };
    auto number = [&](long long low, int* out) {
      std::string text;
      if (!value(&text)) return false;
      long long parsed = 0;
      if (!ParseNumber(text, low, 2147483647LL, &parsed)) {
        *error = name + " " + text + ": expected a whole number of at least " + std::to_string(low);
        return false;
      }
      *out = static_cast<int>(parsed);
      return true;
    };
    auto flagOnly = [&]() {
      if (inlineValue) {
        *error = name + " takes no value";
        return false;
      }
      return true;
    };
    if (name == "--help" || name == "-h") {
      parsed.Help = true;
      continue;
    }
    if (name != "--module") pollingOptions.push_back(name);
    if (name == "--module") {
      if (!value(&parsed.ModulePath)) return false;
    } else if (name == "--port") {
      std::string text;
      PortArgument port;
      if (!value(&text) || !ParsePort(text, &port, error)) return false;
      if (!portIds.insert(port.Id).second) {
        *error = "--port " + text + ": port " + std::to_string(port.Id) + " is given twice";
        return false;
      }
      parsed.Ports.push_back(port);
    } else if (name == "--channels") {
      if (!value(&parsed.ChannelsFile)) return false;
    } else if (name == "--cycles") {
      int cycles = 0;
      if (!number(0, &cycles)) return false;
      parsed.Cycles = cycles;
    } else if (name == "--interval") {
      int interval = 0;
      if (!number(0, &interval)) return false;
      parsed.IntervalMilliseconds = interval;
    } else if (name == "--timeout") {
      if (!number(0, &parsed.TimeoutMilliseconds)) return false;
    } else if (name == "--readback") {
      std::string text;
      if (!value(&text)) return false;
      if (text != "on" && text != "off") {
        *error = "--readback " + text + ": expected on or off";
        return false;
      }
      parsed.ReadBack = text == "on";
    } else if (name == "--json") {
      if (!flagOnly()) return false;
      parsed.Json = true;
    } else if (name == "--archive") {
      if (!value(&parsed.ArchiveFile)) return false;
    } else if (name == "--trace") {
      if (!flagOnly()) return false;
      parsed.Trace = true;
    } else {
      *error = "unknown option " + name;
      return false;
    }
  }
  if (parsed.Help) {
    *options = std::move(parsed);
    return true;
  }
  if (!CheckDevicesDiffer(parsed.Ports, error)) return false;
  if (!positional.empty()) {
    if (positional[0] != "dump") {
      *error = "unexpected argument " + positional[0];
      return false;
    }
    if (positional.size() != 2) {
      *error = positional.size() < 2 ? "dump needs the archive FILE"
                                     : "unexpected argument " + positional[2];
      return false;
    }
    if (!pollingOptions.empty()) {
      *error = "dump takes no " + pollingOptions[0];
      return false;
    }
    parsed.Dump = true;
    parsed.DumpFile = positional[1];
  }
  *options = std::move(parsed);
  return true;
}
