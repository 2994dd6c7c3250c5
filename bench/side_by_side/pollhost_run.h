// Running pollhost as a user does: a channel table in a file, one --port per terminal,
// a number of cycles; its output goes to a file (for a timed run /dev/null, where no
// reader can slow it down).
#pragma once

#include <string>
#include <vector>

struct PollhostLoad {
  std::vector<std::string> Terminals;  // port 1 is the first, port 2 the second, ...
  int Devices = 1;                     // devices 1 .. Devices on every port
  int Channels = 1;                    // value channels 1005, 1006, ... of every device
};

// The channel table of `load`: every port, every device, every channel, one value row
// each (code 500), keys counted from 1 per port.
std::string ChannelTableText(const PollhostLoad& load);

// Runs `pollhost` over `load` for `cycles` cycles, its output to `outputPath`, and waits
// for it to end; `json` asks for its JSON lines instead of the readable output. Returns
// the processor time pollhost took, user and system, in seconds.
// std::runtime_error when it cannot be started or does not end with status 0 (its own
// complaint is on standard error).
double RunPollhost(const std::string& pollhost, const PollhostLoad& load, int cycles, bool json,
                   const std::string& outputPath = "/dev/null");

// A short run whose output is read: every requested value delivered, no failure
// reported. A run that is timed serves what this one did, so its figures are of
// exchanges that worked. std::runtime_error otherwise.
void CheckPollhostServes(const std::string& pollhost, const PollhostLoad& load);
