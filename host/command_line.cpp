#include "host/command_line.h"

#include <climits>
#include <set>

#include "common/decimal_integer.h"

const char Usage[] =
    "usage: pollhost [--module PATH] [--port ID=sim | --port ID=DEVICE[@BAUD[,FRAMING]]]...\n"
    "                [--channels FILE] [--cycles N] [--interval MS] [--timeout MS]\n"
    "                [--readback on|off] [--json] [--archive FILE] [--trace]\n"
    "                [--reply-match command|device|off] [--settle MS]\n"
    "                [--flow none|rtscts|xonxoff]\n"
    "       pollhost [--module PATH] dump FILE\n"
    "\n"
    "Loads the asciidrv module, lends it the host services and polls the channels of a\n"
    "channel table on serial ports or on simulated instruments.\n"
    "\n"
    "  --module PATH      the module to load (default: libasciidrv.so beside pollhost,\n"
    "                     then in ../lib)\n"
    "  --port ID=sim      port ID is the embedded simulated instrument bank\n"
    "  --port ID=DEVICE[@BAUD[,FRAMING]]\n"
    "                     port ID is a serial device, raw, 9600 baud and 8N1 unless\n"
    "                     given; FRAMING is data bits (7, 8), parity (N, E, O) and stop\n"
    "                     bits (1, 2): 8N1, 7E1, 8O2. The line is pollhost's alone while\n"
    "                     it runs (a second pollhost on it is refused) and gets its\n"
    "                     settings back at the end; pollhost's own terminal is refused.\n"
    "                     Without --port: 1=sim\n"
    "  --channels FILE    channel table, CSV with the header\n"
    "                     port,key,device,code,channel,write,value,name\n"
    "                     (without it: a demo table on port 1)\n"
    "  --cycles N         poll cycles (default 1 with --channels, 5 for the demo;\n"
    "                     0: until Ctrl-C)\n"
    "  --interval MS      pause between cycles (default 0; 500 for the demo)\n"
    "  --timeout MS       reply, write and port-lock time-out (default 1000)\n"
    "  --readback on|off  switch the read-back after parameter writes before polling\n"
    "  --json             one JSON object per line: data, error and cycle events\n"
    "  --archive FILE     store every delivered data object in an archive file\n"
    "  --trace            every frame sent and received, on standard error (and the\n"
    "                     frames discarded or drained, marked so)\n"
    "  --reply-match command|device|off\n"
    "                     which replies belong to the frame just written: those of its\n"
    "                     device and, for RD and RE, its command letters (command, the\n"
    "                     default), of its device (device), or any (off). Other frames\n"
    "                     are discarded and the read goes on within its time-out; the\n"
    "                     run's end reports how many on standard error\n"
    "  --settle MS        after a read that timed out, let the line be quiet this long\n"
    "                     before the next frame, draining what still comes (default 200,\n"
    "                     at most the time-out; 0: no settling)\n"
    "  --flow none|rtscts|xonxoff\n"
    "                     flow control of the serial ports (default none)\n"
    "  dump FILE          print the data objects of an archive as JSON lines\n"
    "  --help             this text\n"
    "\n"
    "Ctrl-C stops the run after the current cycle: it says so at once on standard error,\n"
    "the replies still awaited are not waited for, and the run ends as usual (exit\n"
    "status 0, its output complete). A second Ctrl-C ends it at once with exit status\n"
    "130. SIGTERM and SIGHUP stop it as the first Ctrl-C does. Serial lines get their\n"
    "settings back on every way out.\n";

HostOptions ParseCommandLine(const std::vector<std::string>& arguments) {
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
    auto value = [&]() -> std::string {
      if (inlineValue) return *inlineValue;
      if (i + 1 >= arguments.size()) throw HostFailure::BadUse(name + " needs a value");
      return arguments[++i];
    };
    auto number = [&](long long low) {
      std::string text = value();
      long long parsed = 0;
      if (ParseDecimalInteger(text, low, INT_MAX, &parsed) != DecimalParse::Parsed) {
        throw HostFailure::BadUse(name + " " + text + ": expected a whole number of at least " +
                                  std::to_string(low));
      }
      return static_cast<int>(parsed);
    };
    auto flagOnly = [&]() {
      if (inlineValue) throw HostFailure::BadUse(name + " takes no value");
    };
    if (name == "--help" || name == "-h") {
      parsed.Help = true;
      continue;
    }
    if (name != "--module") pollingOptions.push_back(name);
    if (name == "--module") {
      parsed.ModulePath = value();
    } else if (name == "--port") {
      PortArgument port = ParsePortArgument(value());
      if (!portIds.insert(port.Id).second) {
        throw HostFailure::BadUse("--port " + port.Text + ": port " + std::to_string(port.Id) +
                                  " is given twice");
      }
      parsed.Ports.push_back(port);
    } else if (name == "--channels") {
      parsed.ChannelsFile = value();
    } else if (name == "--cycles") {
      parsed.Cycles = number(0);
    } else if (name == "--interval") {
      parsed.IntervalMilliseconds = number(0);
    } else if (name == "--timeout") {
      parsed.TimeoutMilliseconds = number(0);
    } else if (name == "--readback") {
      std::string text = value();
      if (text != "on" && text != "off") {
        throw HostFailure::BadUse("--readback " + text + ": expected on or off");
      }
      parsed.ReadBack = text == "on";
    } else if (name == "--json") {
      flagOnly();
      parsed.Json = true;
    } else if (name == "--archive") {
      parsed.ArchiveFile = value();
    } else if (name == "--trace") {
      flagOnly();
      parsed.Trace = true;
    } else if (name == "--reply-match") {
      std::string text = value();
      std::optional<ReplyMatch> match = ParseReplyMatch(text);
      if (!match) {
        throw HostFailure::BadUse("--reply-match " + text + ": expected command, device or off");
      }
      parsed.ReplyMatching = *match;
    } else if (name == "--settle") {
      parsed.SettleMilliseconds = number(0);
    } else if (name == "--flow") {
      std::string text = value();
      std::optional<FlowControl> flow = ParseFlowControl(text);
      if (!flow) throw HostFailure::BadUse("--flow " + text + ": expected none, rtscts or xonxoff");
      parsed.Flow = *flow;
    } else {
      throw HostFailure::BadUse("unknown option " + name);
    }
  }
  if (parsed.Help) return parsed;
  CheckDevicesDiffer(parsed.Ports);
  for (PortArgument& port : parsed.Ports) port.Flow = parsed.Flow;
  if (!positional.empty()) {
    if (positional[0] != "dump") throw HostFailure::BadUse("unexpected argument " + positional[0]);
    if (positional.size() != 2) {
      throw HostFailure::BadUse(positional.size() < 2 ? "dump needs the archive FILE"
                                                      : "unexpected argument " + positional[2]);
    }
    if (!pollingOptions.empty()) throw HostFailure::BadUse("dump takes no " + pollingOptions[0]);
    parsed.Dump = true;
    parsed.DumpFile = positional[1];
  }
  return parsed;
}
