#include "host/run.h"

#include <algorithm>
#include <iostream>
#include <set>

#include "host/base/fine_timer.h"
#include "host/base/interrupts.h"
#include "host/module/driver_functions.h"
#include "host/outputs/output_table.h"
#include "host/outputs/terminal_writer.h"
#include "host/ports/frame_trace.h"
#include "host/ports/port_factory.h"

namespace {

// The demo (no --channels) runs a few slow cycles, so that a person sees values move.
constexpr int DemoCycles = 5;
constexpr int DemoIntervalMilliseconds = 500;
// DoRead may answer "busy" for at least a second, longer with a longer reply time-out:
// another port's DoRead may hold the driver for a whole exchange.
constexpr int LeastBusyLimitMilliseconds = 1000;
// Every table row must name a port that is opened: the module would answer a request
// for another port with a port failure every cycle.
void CheckRowsHavePorts(const std::vector<ChannelRow>& rows, const std::vector<PortArgument>& ports,
                        const std::string& tableName) {
  std::set<int> opened;
  for (const PortArgument& port : ports) opened.insert(port.Id);
  for (const ChannelRow& row : rows) {
    if (opened.count(row.Port) != 0) continue;
    const std::string port = std::to_string(row.Port);
    throw HostFailure::BadUse(tableName + ":" + std::to_string(row.Line) + ": port " + port +
                              " is not opened (add --port " + port + "=sim or --port " + port +
                              "=DEVICE)");
  }
}

// What a person sees first: which module, which table, which ports, how long.
std::string RunBanner(const LoadedModule& module, std::size_t rowCount,
                      const std::string& tableName, const std::vector<PortArgument>& ports,
                      int cycles) {
  std::string banner = "pollhost: module " + module.Path() + " (version " +
                       ModuleVersionText(module.Exports()) + "), " + std::to_string(rowCount) +
                       " channels from " + tableName + ", ports";
  for (const PortArgument& port : ports)
    banner += " " + std::to_string(port.Id) + "=" + PortTargetText(port);
  banner += cycles == 0 ? ", cycles until Ctrl-C\n"
                        : ", " + std::to_string(cycles) + (cycles == 1 ? " cycle\n" : " cycles\n");
  return banner;
}

}  // namespace

std::unique_ptr<Run> BuildRun(HostOptions options) {
  auto run = std::make_unique<Run>();
  const bool demo = options.ChannelsFile.empty();
  const std::string tableName = demo ? "the demo table" : options.ChannelsFile;
  std::vector<ChannelRow> rows = demo ? DemoChannelTable() : LoadChannelTable(options.ChannelsFile);
  if (options.Ports.empty()) options.Ports.push_back(ParsePortArgument("1=sim"));
  CheckRowsHavePorts(rows, options.Ports, tableName);
  run->Ports = options.Ports;
  run->ReadBack = options.ReadBack;

  run->Module = LoadModule(options.ModulePath);

  run->Context.TimeoutMilliseconds = options.TimeoutMilliseconds;
  for (const PortArgument& argument : options.Ports) {
    auto port = std::make_unique<HostPort>();
    port->Backend = OpenPortBackend(argument);
    if (options.Trace) {
      port->Backend = std::make_unique<FrameTrace>(
          std::move(port->Backend), argument.Id,
          [](const std::string& line) { WriteDiagnosticLine(std::cerr, line); });
    }
    run->Context.Ports[argument.Id] = std::move(port);
  }

  // Events are shown first, then archived: a value that cannot be shown is not stored.
  OutputSettings settings;
  settings.Terminal = &std::cout;
  settings.ArchivePath = options.ArchiveFile;
  for (const ChannelRow& row : rows)
    settings.ChannelNames.emplace(std::make_pair(row.Port, row.Key), row.Name);
  std::unique_ptr<EventOutput> shown = MakeOutput(options.Json ? "json" : "readable", settings);
  std::unique_ptr<EventOutput> archive;
  if (!options.ArchiveFile.empty()) archive = MakeOutput("archive", settings);
  run->Outputs.Add(std::move(shown));
  if (archive) run->Outputs.Add(std::move(archive));

  run->Plan.Cycles = options.Cycles.value_or(demo ? DemoCycles : 1);
  run->Plan.IntervalMilliseconds =
      options.IntervalMilliseconds.value_or(demo ? DemoIntervalMilliseconds : 0);
  run->Plan.BusyLimitMilliseconds =
      std::max(options.TimeoutMilliseconds, LeastBusyLimitMilliseconds);
  for (const PortArgument& port : options.Ports) run->Plan.Ports.push_back(port.Id);
  run->Plan.Rows = std::move(rows);

  // The JSON lines hold events only, so that every line is one for a reader to parse.
  if (!options.Json) {
    std::lock_guard<std::mutex> hold(TerminalMutex());
    WriteAndFlush(std::cout, RunBanner(*run->Module, run->Plan.Rows.size(), tableName, run->Ports,
                                       run->Plan.Cycles));
  }
  return run;
}

void RunPolling(Run& run) {
  const ModuleExports& exports = run.Module->Exports();
  run.Context.Listener = &run.Delivery;
  SetHostContext(&run.Context);
  exports.Start(MakeHostServices());

  std::optional<HostFailure> readBackFailure;
  try {
    if (run.ReadBack) SetParameterReadBack(exports, *run.ReadBack);
  } catch (const HostFailure& failure) {
    readBackFailure = failure;
  }
  if (!readBackFailure) {
    CatchInterrupts(&run.Control);
    FineTimer pausesOfOneMillisecond;
    PollPorts(exports, run.Plan, run.Outputs, run.Control);
  }
  try {
    run.Outputs.Finish();
    WriteAndFlush(std::cout, "");  // the last lines are out, or the run has failed
  } catch (const HostFailure& failure) {
    run.Control.Fail(failure);
  }
  exports.Shutdown();
  SetHostContext(nullptr);
  ReleaseInterrupts();

  if (readBackFailure) throw *readBackFailure;
  run.Control.ThrowIfFailed();
}
