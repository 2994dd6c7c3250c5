// What an output takes when nothing else limits it: the events of the benchmark's load
// (BenchPorts ports, ValuesPerPortCycle values a port cycle) handed to the output through
// the fan-out as the port threads hand them, as fast as the fan-out takes them, then
// Finish, which returns once the output holds nothing back (the database committed, the
// broker acknowledged, the file written).
#pragma once

#include <string>

#include "host/outputs/event_fan_out.h"
#include "host/outputs/output_table.h"

struct IngestResult {
  double Seconds = 0;  // from the first event until Finish returned
  long long Values = 0;
  std::string Note;  // what the output reported on itself (the broker's tally), if anything
};

// Feeds `cycles` cycles of every port to the output `kind` made with `settings` (its
// Terminal, Run and Diagnostics are set here). std::runtime_error when it fails.
IngestResult FeedOutput(const std::string& kind, OutputSettings settings, int cycles);
