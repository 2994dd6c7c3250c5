// The table of outputs: every kind of output pollhost has, by name, with the function
// that makes one, and the one place that decides which of them a run has (MakeRunOutputs):
// the run takes every output from here. A new kind is one file (or room) behind
// EventOutput, one row here and, when a run may have it, one line in MakeRunOutputs.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "host/base/failure_meaning.h"
#include "host/base/time_text.h"
#include "host/outputs/database/cycle_batch_writer.h"
#include "host/outputs/event_output.h"
#include "host/outputs/mqtt/mqtt_target.h"
#include "host/outputs/run_description.h"
#include "host/outputs/web/live_state.h"

// What the outputs may need to be made; each takes what it uses.
struct OutputSettings {
  std::string Shown = "readable";     // what the terminal shows: readable, json, csv, live
  std::vector<int> Ports;             // the run's ports, in the order given (the tally)
  std::ostream* Terminal = nullptr;   // where events are shown
  ShownZone Zone = ShownZone::Local;  // how readable lines show times
  ShownTexts Texts =
      ShownTexts::Both;      // --texts: a failure's text, meaning or both (readable, live)
  std::string ArchivePath;   // --archive FILE
  std::string CsvPath;       // --csv FILE; "-": the terminal
  bool Force = false;        // files that exist are overwritten
  RunDescription Run;        // the table, the module, the arguments
  bool PollingRun = false;   // JSON opens with the run's start line (not a one-shot command)
  std::string DatabasePath;  // --db FILE, or a PostgreSQL connection text (database_target.h)
  long long DatabaseQueue = DefaultDatabaseQueueRecords;  // --db-queue N
  std::string DatabaseGateway;  // --db-gateway NAME (PostgreSQL); empty: this machine's name
  std::function<long long()> ExchangeCount;  // exchanges so far, on every port (--live)
  std::ostream* Diagnostics = nullptr;       // where outputs report on themselves (the broker)
  std::optional<MqttSettings> Mqtt;          // --mqtt URL and what tunes it
  std::shared_ptr<LiveState> Web;            // --http: the state the web server shows
};

using MakeOutputFunction = std::unique_ptr<EventOutput> (*)(const OutputSettings& settings);

struct OutputKind {
  const char* Name;
  MakeOutputFunction Make;
};

// Makes the output of that name. HostFailure (HostFault) when it cannot be made (an
// archive that cannot be created); an unknown name is a fault of the caller.
std::unique_ptr<EventOutput> MakeOutput(const std::string& name, const OutputSettings& settings);

// Every output a run has, in the order the events go to them: counted first (the summary
// tally); then shown (Shown); then kept (a CSV file, the archive, the database), so that
// a value that cannot be shown is not stored; then published (MQTT) and served (the web
// page). Fails as MakeOutput.
std::vector<std::unique_ptr<EventOutput>> MakeRunOutputs(const OutputSettings& settings);
