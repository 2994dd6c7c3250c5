// The table of outputs: every kind of output pollhost has, by name, with the function
// that makes one. A run names the outputs it wants (see run.cpp); a new kind is one file
// behind EventOutput and one row here.
#pragma once

#include <functional>
#include <memory>
#include <ostream>
#include <string>

#include "host/base/time_text.h"
#include "host/outputs/event_output.h"
#include "host/outputs/mqtt/mqtt_target.h"
#include "host/outputs/run_description.h"

// What the outputs may need to be made; each takes what it uses.
struct OutputSettings {
  std::ostream* Terminal = nullptr;          // where events are shown
  ShownZone Zone = ShownZone::Local;         // how readable lines show times
  std::string ArchivePath;                   // --archive FILE
  std::string CsvPath;                       // --csv FILE; "-": the terminal
  bool Force = false;                        // files that exist are overwritten
  RunDescription Run;                        // the table, the module, the arguments
  std::string DatabasePath;                  // --db FILE
  std::function<long long()> ExchangeCount;  // exchanges so far, on every port (--live)
  std::ostream* Diagnostics = nullptr;       // where outputs report on themselves (the broker)
  MqttSettings Mqtt;                         // --mqtt URL and what tunes it
};

using MakeOutputFunction = std::unique_ptr<EventOutput> (*)(const OutputSettings& settings);

struct OutputKind {
  const char* Name;
  MakeOutputFunction Make;
};

// Makes the output of that name. HostFailure (HostFault) when it cannot be made (an
// archive that cannot be created); an unknown name is a fault of the caller.
std::unique_ptr<EventOutput> MakeOutput(const std::string& name, const OutputSettings& settings);
