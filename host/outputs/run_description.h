// What the outputs that record or show a whole run know of it before its first event:
// the channels of its table, the module it loaded and the command line it was given.
// The core fills it in (outputs do not read the table themselves).
#pragma once

#include <string>
#include <vector>

// One row of the channel table.
struct OutputChannel {
  int Port = 0;
  int Key = 0;
  std::string Name;  // UTF-8, as in the table
  int Device = 0;
  int Code = 0;
  int Channel = 0;
  std::string Unit{};  // its engineering unit (UTF-8; empty: none)
};

// A port of the run, as its argument names it ("/dev/ttyUSB0@9600,8N1", "tcp://host:4001").
struct RunPort {
  int Id = 0;
  std::string Target;
};

struct RunDescription {
  double StartTime = 0;  // seconds since the Unix epoch, UTC
  std::string ModulePath;
  std::string ModuleVersion;            // as GetVer answers, in readable form
  std::vector<std::string> Arguments;   // pollhost's arguments after the program name
  std::vector<OutputChannel> Channels;  // in table order
  std::vector<RunPort> Ports;           // in the order given
  int TimeoutMilliseconds = 0;          // the run's --timeout (a port may have its own)
  int IntervalMilliseconds = 0;         // the pause between cycles
  int Cycles = 1;                       // cycles the run plans per port; 0: until Ctrl-C
};
