// pollhost runs as a user makes them, for the sink benchmark: 16 embedded-simulator
// ports, 60 value channels on each (device 1's 36 bytes, device 2's 16 and device 3's 8:
// three RD exchanges a cycle), so that one cycle of all ports is 960 values.
#pragma once

#include <string>
#include <vector>

constexpr int BenchPorts = 16;
constexpr int ValuesPerPortCycle = 60;

// The channel table of that load, as a CSV text.
std::string BenchChannelTable();

// What one run of pollhost showed.
struct PollingRun {
  double PollingSeconds = 0;  // the summary's "in X s": the polling, without the outputs' end
  long long Values = 0;       // the summary's values
  std::vector<std::string> SinkLines;  // the summary's lines on what outputs dropped or waited
};

// Runs `pollhost` over `table` (a file) for `cycles` cycles, with `outputArguments` added
// (say {"--db", PATH}); its readable output goes to `outputPath` and is read back for the
// summary. std::runtime_error when it does not end with status 0, or shows no summary.
PollingRun RunPolling(const std::string& pollhost, const std::string& table, int cycles,
                      const std::vector<std::string>& outputArguments,
                      const std::string& outputPath);

// Whether `pollhost --help` names `option`.
bool PollhostHasOption(const std::string& pollhost, const std::string& option);
