// pollhost: the reference host. Loads the module, lends it the host services, and polls
// the channels of a channel table on serial ports or simulated instruments.
//
// Exit status: 0 for a run that went through (failures the module reported are part of
// its output), 1 for the host's own faults (module not loadable, port not openable, a
// port that fails, an archive or output that cannot be written), 2 for bad use
// (arguments, table).
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <iostream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "host/archive_dump.h"
#include "host/outputs/archive_output.h"
#include "host/channel_table.h"
#include "host/command_line.h"
#include "host/module/data_delivery.h"
#include "host/outputs/event_output.h"
#include "host/ports/frame_trace.h"
#include "host/module/host_services.h"
#include "host/outputs/json_format.h"
#include "host/module/module_loader.h"
#include "host/poll_loop.h"
#include "host/base/run_control.h"
#include "host/ports/serial_port.h"
#include "host/ports/sim_port.h"
#include "sim/instrument_bank.h"

namespace {

constexpr int kExitSuccess = 0;
constexpr int kExitHostFault = 1;
constexpr int kExitBadUse = 2;
constexpr int kDemoCycles = 5;
constexpr int kDemoIntervalMilliseconds = 500;  // lets a person see the values move

std::atomic<RunControl*> g_interruptible{nullptr};

// Ctrl-C (or SIGTERM) ends the run after the current cycle; a second one ends it at once.
extern "C" void OnInterrupt(int) {
  static std::atomic<bool> interruptedBefore{false};
  if (interruptedBefore.exchange(true)) _exit(130);
  RunControl* control = g_interruptible.load();
  if (control != nullptr) control->RequestStop();
}

void CatchInterrupts(RunControl* control) {
  g_interruptible.store(control);
  struct sigaction action {};
  action.sa_handler = &OnInterrupt;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

int BadUse(const std::string& message) {
  std::cerr << "pollhost: " << message << "\n\n" << kUsage;
  return kExitBadUse;
}

int HostFault(const std::string& message) {
  std::cerr << "pollhost: " << message << "\n";
  return kExitHostFault;
}

std::unique_ptr<LoadedModule> LoadModule(const HostOptions& options, std::string* error) {
  std::string path = options.ModulePath;
  if (path.empty() && !FindDefaultModule(&path, error)) return nullptr;
  return LoadedModule::Load(path, error);
}

int Dump(const HostOptions& options) {
  std::string error;
  std::unique_ptr<LoadedModule> module = LoadModule(options, &error);
  if (!module) return HostFault(error);
  if (!DumpArchive(options.DumpFile, std::cout, &error)) return HostFault(error);
  return kExitSuccess;
}

std::string PortText(const PortArgument& port) {
  return port.Simulated ? "sim" : port.Device + "@" + std::to_string(port.Baud);
}

// What a person sees first: which module, which table, which ports, how long.
std::string RunBanner(const LoadedModule& module, std::size_t rowCount,
                      const std::string& tableName, const std::vector<PortArgument>& ports,
                      int cycles) {
  std::string version;
  AppendJsonNumber(&version, module.Exports().GetVer());
  if (version.find_first_not_of("-0123456789") == std::string::npos) version += ".0";
  std::string banner = "pollhost: module " + module.Path() + " (version " + version + "), " +
                       std::to_string(rowCount) + " channels from " + tableName + ", ports";
  for (const PortArgument& port : ports)
    banner += " " + std::to_string(port.Id) + "=" + PortText(port);
  banner += cycles == 0 ? ", cycles until Ctrl-C\n"
                        : ", " + std::to_string(cycles) + (cycles == 1 ? " cycle\n" : " cycles\n");
  return banner;
}

int Poll(HostOptions options) {
  std::vector<ChannelRow> rows;
  std::string tableName = "the demo table";
  if (options.ChannelsFile.empty()) {
    rows = DemoChannelTable();
  } else {
    std::string error;
    if (!LoadChannelTable(options.ChannelsFile, &rows, &error)) return BadUse(error);
    tableName = options.ChannelsFile;
  }
  if (options.Ports.empty()) {
    PortArgument simulated;
    simulated.Id = 1;
    simulated.Simulated = true;
    simulated.Text = "1=sim";
    options.Ports.push_back(simulated);
  }
  std::set<int> opened;
  for (const PortArgument& port : options.Ports) opened.insert(port.Id);
  for (const ChannelRow& row : rows) {
    if (opened.count(row.Port) == 0) {
      return BadUse(tableName + ":" + std::to_string(row.Line) + ": port " +
                    std::to_string(row.Port) + " is not opened (add --port " +
                    std::to_string(row.Port) + "=sim or --port " + std::to_string(row.Port) +
                    "=DEVICE)");
    }
  }
  int cycles = options.Cycles.value_or(options.ChannelsFile.empty() ? kDemoCycles : 1);

  std::string error;
  std::unique_ptr<LoadedModule> module = LoadModule(options, &error);
  if (!module) return HostFault(error);
  const ModuleExports& exports = module->Exports();

  HostContext context;
  context.TimeoutMilliseconds = options.TimeoutMilliseconds;
  for (const PortArgument& argument : options.Ports) {
    auto port = std::make_unique<HostPort>();
    if (argument.Simulated) {
      port->Backend = std::make_unique<SimPort>(std::make_unique<InstrumentBank>());
    } else {
      port->Backend = SerialPort::Open(argument.Device, argument.Baud, &error);
      if (!port->Backend) return HostFault(error);
    }
    context.Ports[argument.Id] = std::move(port);
  }

  std::unique_ptr<ArchiveOutput> archive;
  if (!options.ArchiveFile.empty()) {
    archive = ArchiveOutput::Create(options.ArchiveFile, &error);
    if (!archive) return HostFault(error);
  }

  std::unique_ptr<EventOutput> output;
  if (options.Json) {
    output = std::make_unique<JsonEventOutput>(std::cout);
  } else {
    std::map<std::pair<int, int>, std::string> names;
    for (const ChannelRow& row : rows) names.emplace(std::make_pair(row.Port, row.Key), row.Name);
    output = std::make_unique<ReadableEventOutput>(std::cout, std::move(names));
    try {
      WriteAndFlush(std::cout, RunBanner(*module, rows.size(), tableName, options.Ports, cycles));
    } catch (const OutputFailure& failure) {
      return HostFault(failure.what());
    }
  }

  FrameTrace trace(std::cerr);
  if (options.Trace) context.Trace = &trace;
  RunControl control;
  DataDelivery delivery(*output, archive.get(), control);
  context.Listener = &delivery;
  SetHostContext(&context);

  HostServices services = MakeHostServices();
  exports.Startup(services.DeliverData, services.GetTime, services.ReportError, services.Slot4,
                  services.WritePort, services.Slot6, services.ReadPortUntil, services.PreparePort,
                  services.LockPort, services.Slot10, services.Slot11);
  bool readBackSet = true;
  if (options.ReadBack) readBackSet = SetParameterReadBack(exports, *options.ReadBack, &error);
  if (readBackSet) {
    PollPlan plan;
    for (const PortArgument& port : options.Ports) plan.Ports.push_back(port.Id);
    plan.Rows = rows;
    plan.Cycles = cycles;
    plan.IntervalMilliseconds = options.IntervalMilliseconds.value_or(
        options.ChannelsFile.empty() ? kDemoIntervalMilliseconds : 0);
    plan.BusyLimitMilliseconds = std::max(options.TimeoutMilliseconds, 1000);
    CatchInterrupts(&control);
    RunPolling(exports, plan, *output, control);
  }
  try {
    output->Finish();
    WriteAndFlush(std::cout, "");  // the last lines are out, or the run has failed
  } catch (const OutputFailure& failure) {
    control.Fail(failure.what());
  }
  exports.Shutdown();
  SetHostContext(nullptr);
  g_interruptible.store(nullptr);

  std::string closeError;
  bool archiveClosed = !archive || archive->Close(&closeError);
  if (!readBackSet) return HostFault(error);
  if (control.Failed()) return HostFault(control.FailureMessage());
  if (!archiveClosed) return HostFault(closeError);
  return kExitSuccess;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> arguments(argv + 1, argv + argc);
  HostOptions options;
  std::string error;
  if (!ParseCommandLine(arguments, &options, &error)) return BadUse(error);
  if (options.Help) {
    try {
      WriteAndFlush(std::cout, kUsage);
    } catch (const OutputFailure& failure) {
      return HostFault(failure.what());
    }
    return kExitSuccess;
  }
  return options.Dump ? Dump(options) : Poll(std::move(options));
}
