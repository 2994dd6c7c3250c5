/*
 * Builds the outputs of a run from its settings. A table pairs each output's name with a maker
 * function, and MakeOutput looks a name up there and calls the maker. MakeRunOutputs decides which
 * names a run needs and collects the results. The makers dereference pointers and optional
 * settings unchecked, so whoever asks for an output by name must have filled in what it uses.
 */
#include "host/outputs/output_table.h"

#include <stdexcept>

#include "host/base/host_failure.h"
#include "host/base/time_text.h"
#include "host/outputs/archive_output.h"
#include "host/outputs/csv_output.h"
#include "host/outputs/database/database_output.h"
#include "host/outputs/database/database_target.h"
#if !defined(ASCIIDRV_NO_DATABASE)
#include "host/outputs/database/postgres_store.h"
#endif
#include "host/outputs/json_output.h"
#include "host/outputs/mqtt/mqtt_output.h"
#include "host/outputs/summary_tally.h"
#include "host/outputs/terminal/live_view.h"
#include "host/outputs/terminal/readable_output.h"
#include "host/outputs/terminal/terminal_resize.h"
#include "host/outputs/web/web_output.h"

namespace {

std::unique_ptr<EventOutput> MakeReadableOutput(const OutputSettings& settings) {
  return std::make_unique<ReadableEventOutput>(*settings.Terminal, settings.Zone, settings.Texts);
}

std::unique_ptr<EventOutput> MakeJsonOutput(const OutputSettings& settings) {
  // Only a polling run hands its run description to the JSON output.
  if (!settings.PollingRun) return std::make_unique<JsonEventOutput>(*settings.Terminal);
  return std::make_unique<JsonEventOutput>(*settings.Terminal, settings.Run);
}

std::unique_ptr<EventOutput> MakeArchiveOutput(const OutputSettings& settings) {
  return ArchiveOutput::Create(settings.ArchivePath, settings.Force);
}

std::unique_ptr<EventOutput> MakeCsvOutput(const OutputSettings& settings) {
  // A path of "-" means the terminal stream, so no file is created and Force plays no part.
  if (settings.CsvPath == "-") return std::make_unique<CsvEventOutput>(*settings.Terminal);
  return CsvEventOutput::Create(settings.CsvPath, settings.Force);
}

#if defined(ASCIIDRV_NO_DATABASE)
// A build without SQLite and libpq: the Windows one, since Debian has neither for
// mingw-w64.
std::unique_ptr<EventOutput> MakeDatabaseOutput(const OutputSettings& settings) {
  // Both kinds fail; only the message differs. The PostgreSQL one leaves out the target, which can
  // hold a password, while the other starts with the path.
  if (KindOfDatabaseTarget(settings.DatabasePath) == DatabaseKind::Postgres) {
    throw HostFailure::HostFault(
        "--db: this pollhost is built without PostgreSQL (libpq) and keeps no database");
  }
  throw HostFailure::HostFault(settings.DatabasePath +
                               ": this pollhost is built without SQLite and keeps no database");
}
#else
// The target's form picks the store. PostgreSQL's target is checked before the store is opened,
// and an empty gateway name falls back to the default; any other target is opened as a path. Both
// share the same queue limit.
std::unique_ptr<EventOutput> MakeDatabaseOutput(const OutputSettings& settings) {
  BatchSettings batches;
  batches.QueueRecords = static_cast<std::size_t>(settings.DatabaseQueue);
  if (KindOfDatabaseTarget(settings.DatabasePath) == DatabaseKind::Postgres) {
    const std::string gateway =
        settings.DatabaseGateway.empty() ? DefaultGatewayName() : settings.DatabaseGateway;
    return std::make_unique<DatabaseOutput>(
        PostgresStore::OpenForRun(CheckPostgresTarget(settings.DatabasePath), settings.Run,
                                  gateway),
        batches, *settings.Diagnostics);
  }
  return DatabaseOutput::Open(settings.DatabasePath, settings.Run, batches, *settings.Diagnostics);
}
#endif

// The clock, the size query and the resize check are handed over uncalled, so the view can ask for
// current values while it runs.
std::unique_ptr<EventOutput> MakeLiveView(const OutputSettings& settings) {
  return std::make_unique<LiveView>(
      *settings.Terminal, settings.Run,
      LiveView::Surroundings{HostTime, StandardOutputSize, settings.ExchangeCount,
                             TakeTerminalResized},
      settings.Texts);
}

// Settings.Mqtt must hold a value; MakeRunOutputs tests that before asking for this output.
std::unique_ptr<EventOutput> MakeMqttOutput(const OutputSettings& settings) {
  return MqttOutput::Start(*settings.Mqtt, *settings.Diagnostics);
}

std::unique_ptr<EventOutput> MakeSummaryTally(const OutputSettings& settings) {
  return std::make_unique<SummaryTally>(settings.Ports);
}

std::unique_ptr<EventOutput> MakeWebOutput(const OutputSettings& settings) {
  return std::make_unique<WebOutput>(settings.Web);
}

// A new output needs a row here, and its name must match the text that callers pass to MakeOutput.
constexpr OutputKind OutputKinds[] = {
    {"readable", MakeReadableOutput}, {"json", MakeJsonOutput},         {"csv", MakeCsvOutput},
    {"archive", MakeArchiveOutput},   {"database", MakeDatabaseOutput}, {"live", MakeLiveView},
    {"mqtt", MakeMqttOutput},         {"tally", MakeSummaryTally},      {"web", MakeWebOutput},
};

}  // namespace

// Searches from the top and stops at the first match: "mqtt" passes six rows and calls the seventh
// row's maker. An unlisted name is a mistake in the calling code, hence logic_error rather than
// HostFailure.
std::unique_ptr<EventOutput> MakeOutput(const std::string& name, const OutputSettings& settings) {
  for (const OutputKind& kind : OutputKinds) {
    if (name == kind.Name) return kind.Make(settings);
  }
  throw std::logic_error("no output named " + name);
}

// The tally comes first and the shown output second; the others follow only if their setting is
// present. If a maker throws, the outputs already made are destroyed with the vector.
std::vector<std::unique_ptr<EventOutput>> MakeRunOutputs(const OutputSettings& settings) {
  std::vector<std::unique_ptr<EventOutput>> outputs;
  outputs.push_back(MakeOutput("tally", settings));
  outputs.push_back(MakeOutput(settings.Shown, settings));
  // With "-" the CSV goes to the terminal, which belongs to the shown output; adding it here would
  // put a second writer on that stream.
  if (!settings.CsvPath.empty() && settings.CsvPath != "-")
    outputs.push_back(MakeOutput("csv", settings));
  if (!settings.ArchivePath.empty()) outputs.push_back(MakeOutput("archive", settings));
  if (!settings.DatabasePath.empty()) outputs.push_back(MakeOutput("database", settings));
  if (settings.Mqtt) outputs.push_back(MakeOutput("mqtt", settings));
  if (settings.Web) outputs.push_back(MakeOutput("web", settings));
  return outputs;
}
