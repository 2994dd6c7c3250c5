// pollhost's command line.
#pragma once

#include <optional>
#include <string>
#include <vector>

// One --port: ID=sim, or ID=DEVICE[@BAUD].
struct PortArgument {
  int Id = 0;
  bool Simulated = false;
  std::string Device;  // serial ports only
  int Baud = 9600;     // serial ports only
  std::string Text;    // the argument as given, for messages
};

struct HostOptions {
  bool Help = false;
  bool Dump = false;  // pollhost dump FILE
  std::string DumpFile;
  std::string ModulePath;                   // empty: the module beside pollhost
  std::vector<PortArgument> Ports;          // empty: port 1 on the simulated instruments
  std::string ChannelsFile;                 // empty: the demo table
  std::optional<int> Cycles;                // 0: until interrupted
  std::optional<int> IntervalMilliseconds;  // default: 0, 500 for the demo
  int TimeoutMilliseconds = 1000;
  std::optional<bool> ReadBack;
  bool Json = false;
  std::string ArchiveFile;
  bool Trace = false;
};

extern const char kUsage[];

// Parses argv. False with a short `error` (no usage text) on bad use.
bool ParseCommandLine(const std::vector<std::string>& arguments, HostOptions* options,
                      std::string* error);
