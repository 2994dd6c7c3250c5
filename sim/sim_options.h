// The command line of instrument-sim.
#pragma once

#include <cstdint>
#include <string>

#include "sim/instrument_bank.h"

namespace sim {

struct SimOptions {
  bool ServePty = true;    // false: serve DevicePath, or TCP when TcpAddress is set
  std::string LinkPath;    // --link PATH: a symbolic link to the pty, kept while serving
  std::string DevicePath;  // --device PATH[@BAUD]
  std::string TcpAddress;  // --tcp [HOST:]PORT, HOST 127.0.0.1 unless given
  int Baud = 9600;
  std::string ConfigPath;  // empty: the built-in instruments
  bool IsStatic = false;
  std::uint32_t Seed = 1;
  FaultRates Faults;
  bool ShowHelp = false;
  bool ShowVersion = false;
};

// Reads the arguments after the program name (on CLI11, with the conventions of
// common/command_line_conventions.h). False with a one-line reason on bad use.
bool ParseSimOptions(int argc, const char* const* argv, SimOptions* options, std::string* error);
// Reads "checksum=P,silence=P,garbage=P,lowercase=P,truncate=P,late=MS,lateshare=P"
// (any of them, in any order) into `rates`, keeping the kinds not named.
bool ParseFaultList(const std::string& list, FaultRates* rates, std::string* error);

// The synopsis, the options, the fault kinds, the exit statuses, the config format and the
// built-in instruments.
std::string HelpText();

}  // namespace sim
