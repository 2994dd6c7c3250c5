/*
 * Builds a polling run from its options and carries it through to the end. LoadCheckedTable gets
 * the channel table and checks it against the ports; BuildRun then opens the ports and ties
 * module, outputs, attribution and web server together in one Run; RunPolling starts the module,
 * polls, and closes everything down in a fixed order. Several parts keep plain pointers into the
 * Run, which therefore lives on the heap and must outlast them. A HostFailure while the outputs or
 * the trace close is handed to run.Control and surfaces only after the module has shut down.
 */
#include "host/run.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <iostream>
#include <set>

#include "common/quoted_input.h"
#include "host/base/environment_secret.h"
#include "host/base/fine_timer.h"
#include "host/base/time_text.h"
#include "host/module/driver_functions.h"
#include "host/outputs/output_table.h"
#include "host/outputs/terminal/live_view.h"
#include "host/outputs/terminal_writer.h"
#include "host/ports/port_factory.h"
#include "host/ports/port_stack.h"
#include "host/run_reload.h"
#include "host/service_watch.h"
#include "host/table_checks.h"

namespace {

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
    // The first row without an opened port ends the check, so the message names one table line
    // even when several rows are wrong.
    if (opened.count(row.Port) != 0) continue;
    const std::string port = std::to_string(row.Port);
    throw HostFailure::BadUse(InputName(tableName) + ":" + std::to_string(row.Line) + ": port " +
                              port + " is not opened (add --port " + port + "=sim or --port " +
                              port + "=DEVICE)");
  }
}

// What a person sees first: which module, which table, which ports, how long.
std::string RunBanner(const LoadedModule& module, std::size_t rowCount,
                      const std::string& tableName, const std::vector<PortArgument>& ports,
                      int cycles) {
  // Paths come from the command line: shown as common/quoted_input.h shows names.
  std::string banner = "pollhost: module " + InputName(module.Path()) + " (version " +
                       ModuleVersionText(module.Exports()) + "), " + std::to_string(rowCount) +
                       " channels from " + InputName(tableName) + ", ports";
  for (const PortArgument& port : ports)
    banner += " " + std::to_string(port.Id) + "=" + InputName(PortTargetText(port));
  // Zero cycles means a run without an end of its own; 1 gives ", 1 cycle" and 3 gives ", 3
  // cycles".
  banner += cycles == 0 ? ", cycles until Ctrl-C\n"
                        : ", " + std::to_string(cycles) + (cycles == 1 ? " cycle\n" : " cycles\n");
  return banner;
}

// What the outputs that record the run keep of it.
RunDescription DescribeRun(const LoadedModule& module, const std::vector<ChannelRow>& rows,
                           const std::vector<PortArgument>& ports, const RunOptions& options) {
  // Cycles and IntervalMilliseconds are not filled in here: BuildRun sets them on the returned
  // description, since their defaults depend on whether the demo table is used.
  RunDescription run;
  run.StartTime = HostTime();
  run.ModulePath = module.Path();
  run.ModuleVersion = ModuleVersionText(module.Exports());
  run.Arguments = options.Arguments;
  for (const PortArgument& port : ports) run.Ports.push_back({port.Id, PortTargetText(port)});
  run.TimeoutMilliseconds = options.TimeoutMilliseconds;
  for (const ChannelRow& row : rows)
    run.Channels.push_back(
        {row.Port, row.Key, row.Name, row.Device, row.Code, row.Channel, row.Unit});
  return run;
}

// What the outputs counted, with what the ports counted and how long the run took.
// REQUIRES: the outputs have had every event.
RunSummary SummaryOf(Run& run, std::chrono::steady_clock::duration elapsed) {
  RunSummary summary;
  summary.ElapsedSeconds = std::chrono::duration<double>(elapsed).count();
  // After the elapsed time: what the sinks write and send after polling is not polling's
  // time.
  run.Outputs.AddToSummary(summary);
  for (PortSummary& port : summary.Ports) {
    auto found = run.Context.Ports.find(port.Port);
    // A port that the outputs list but the context does not hold keeps the figures it came with.
    if (found == run.Context.Ports.end()) continue;
    port.TimeOuts = found->second->Counters.TimeOuts.load();
    port.DiscardedFrames = found->second->Counters.DiscardedFrames.load();
    port.SettleWindowMilliseconds = found->second->Counters.SettleWindowMilliseconds.load();
  }
  return summary;
}

// What the web server reads of a run besides the live state: the ports' own counters
// and how often polling waited for the outputs. REQUIRES: the run outlives the server.
WebSources WebSourcesOf(Run& run, std::shared_ptr<LiveState> live) {
  WebSources sources;
  sources.Live = std::move(live);
  const HostContext* context = &run.Context;
  // Copied into the function below, so that it does not read the plan while the run is going on.
  const std::vector<int> ports = run.Plan.Ports;
  sources.Ports = [context, ports] {
    std::vector<PortFigures> figures;
    for (int id : ports) {
      auto found = context->Ports.find(id);
      if (found == context->Ports.end()) continue;
      // The counters are loaded one after another, so an exchange that ends in between may show in
      // one figure and not yet in another.
      const PortCounters& counters = found->second->Counters;
      figures.push_back({id, counters.Exchanges.load(), counters.TimeOuts.load(),
                         counters.DiscardedFrames.load()});
    }
    return figures;
  };
  EventFanOut* outputs = &run.Outputs;
  sources.Waits = [outputs] { return outputs->Waits(); };
  sources.Queues = [outputs] {
    std::vector<SinkQueue> queues;
    outputs->AddSinkQueues(queues);
    return queues;
  };
  return sources;
}

}  // namespace

// REQUIRES: options.Http is set, as it is read without a test; BuildRun calls this only then.
WebSettings WebSettingsOf(const RunOptions& options) {
  WebSettings settings;
  settings.Listen = *options.Http;
  // Read from the environment, so the token is not among the arguments that DescribeRun copies
  // into the run's record.
  settings.Token = TakeSecretFromEnvironment("ASCIIDRV_HTTP_TOKEN");
  settings.CertFile = options.HttpCertFile;
  settings.KeyFile = options.HttpKeyFile;
  settings.AllowPlainToken = options.HttpAllowPlainToken;
  return settings;
}

// Takes the options by reference because it may add a port to them: a caller must read
// options.Ports only afterwards.
CheckedTable LoadCheckedTable(RunOptions& options, int stopDescriptor) {
  CheckedTable table;
  // The demo table stands in only when neither a file nor inline channels are given; if both are
  // given, the inline channels win below.
  table.Demo = options.ChannelsFile.empty() && options.InlineChannels.empty();
  if (table.Demo) {
    table.Name = "the demo table";
    table.Rows = DemoChannelTable();
  } else if (!options.InlineChannels.empty()) {
    table.Name = options.ConfigFile;
    table.Rows = ParseChannelTable(options.InlineChannels, options.ConfigFile);
  } else {
    table.Name = options.ChannelsFile;
    table.Rows = LoadChannelTable(options.ChannelsFile, stopDescriptor);
  }
  CheckChannelTable(table.Rows, table.Name,
                    options.NoValueCheck ? ValueCheck::AsWritten : ValueCheck::Checked);
  // Filled in before the rows are checked against the ports. Without any port given, a table with
  // a row for port 2 is therefore refused, as only port 1 is opened.
  if (options.Ports.empty()) {
    options.Ports.push_back(ParsePortArgument("1=sim"));
    // Set only for a user's own table, so that BuildRun tells them their channels are polled on
    // simulated instruments; the demo table needs no such notice.
    table.SimulatedForWantOfAPort = !table.Demo;
  }
  CheckRowsHavePorts(table.Rows, options.Ports, table.Name);
  return table;
}

std::unique_ptr<Run> BuildRun(RunOptions options) {
  auto run = std::make_unique<Run>();
  // Must come before the options are copied into the run, or the copies would lack the port this
  // call may add.
  CheckedTable table = LoadCheckedTable(options, run->Control.StopDescriptor());
  const bool demo = table.Demo;
  const bool simulatedForWantOfAPort = table.SimulatedForWantOfAPort;
  const std::string tableName = table.Name;
  std::vector<ChannelRow> rows = std::move(table.Rows);
  run->Ports = options.Ports;
  run->ReadBack = options.ReadBack;
  run->Options = options;

  // Checked before the module is loaded or a file is created, so a refusal leaves nothing behind.
  if (options.Live) CheckLiveViewCanBeShown();

  run->Module = LoadModule(options.ModulePath);

  const ShownZone zone = options.Utc ? ShownZone::Utc : ShownZone::Local;
  // The trace file first, so that the ports' traces can write into it.
  if (!options.TraceFile.empty()) run->Trace = TraceFile::Create(options.TraceFile, options.Force);
  TraceLineWriter writeTrace = [](const std::string& line) {
    WriteDiagnosticLine(std::cerr, line, LinePriority::Information);
  };
  // The function holds a plain pointer to the trace file, which the run owns; the ports' backends
  // get copies of it, so run->Trace must stay in place while they can write.
  if (run->Trace)
    writeTrace = [file = run->Trace.get()](const std::string& line) { file->WriteLine(line); };

  run->Context.TimeoutMilliseconds = options.TimeoutMilliseconds;
  for (const PortArgument& argument : options.Ports) {
    auto port = std::make_unique<HostPort>();
    std::unique_ptr<PortBackend> backend;
    if (argument.Kind == PortKind::Sim) {
      backend = OpenPortBackend(argument, run->Control.LineStopDescriptor());
    } else {
      std::unique_ptr<ReopenableLine> line =
          OpenReopenableLine(argument, run->Control.LineStopDescriptor());
      // The pointer is taken before the line is moved into the backend: the port owns the line
      // from then on, and the plan only refers to it. Simulated ports have no entry in Plan.Lines.
      run->Plan.Lines[argument.Id] = line.get();
      backend = std::move(line);
    }
    // A config's [ports.ID] table may set the port's own settling and matching.
    PortWrapping wrapping = options.Wrapping;
    // The overrides go into this port's own copy of the wrapping, so they do not carry over to the
    // next port in the loop.
    if (argument.ReplyMatching) wrapping.Matching = *argument.ReplyMatching;
    if (argument.SettleMilliseconds) wrapping.SettleMilliseconds = *argument.SettleMilliseconds;
    // The wrapper gets the port's Counters by name while the port is still a local. HostPort is on
    // the heap, so its address stays the same when the unique_ptr moves into the map.
    port->Backend =
        WrapPortBackend(std::move(backend), wrapping, argument,
                        argument.TimeoutMilliseconds.value_or(options.TimeoutMilliseconds), zone,
                        writeTrace, port->Counters);
    // Zero means that the port has no time-out of its own. With 500 for the run and none for the
    // port, the wrapper above gets 500 and this field 0.
    port->TimeoutMilliseconds = argument.TimeoutMilliseconds.value_or(0);
    run->Context.Ports[argument.Id] = std::move(port);
  }

  for (const PortArgument& port : options.Ports) run->Plan.Ports.push_back(port.Id);

  OutputSettings settings;
  // The first match wins: JSON goes before CSV on standard output ("-"), and that before the live
  // view. A CSV file with any other name does not change what the terminal shows.
  settings.Shown = options.Json             ? "json"
                   : options.CsvFile == "-" ? "csv"
                   : options.Live           ? "live"
                                            : "readable";
  settings.Ports = run->Plan.Ports;
  settings.Terminal = &std::cout;
  settings.Zone = zone;
  settings.Texts = options.Texts == "original"  ? ShownTexts::Original
                   : options.Texts == "english" ? ShownTexts::English
                                                : ShownTexts::Both;
  settings.ArchivePath = options.ArchiveFile;
  settings.Diagnostics = &std::cerr;
  settings.CsvPath = options.CsvFile;
  settings.Force = options.Force;
  settings.DatabasePath = options.DatabaseFile;
  settings.DatabaseQueue = options.DatabaseQueueLimit;
  settings.DatabaseGateway = options.DatabaseGateway;
  // Reads the rows, so it must run before they are moved into the plan further down.
  settings.Run = DescribeRun(*run->Module, rows, run->Ports, options);
  settings.PollingRun = true;
  // A given number of cycles always counts, zero included, which means no end; only without one
  // does the demo use its own default and another table a single cycle.
  settings.Run.Cycles = options.Cycles.value_or(demo ? DemoCycles : 1);
  settings.Run.IntervalMilliseconds =
      options.IntervalMilliseconds.value_or(demo ? DemoIntervalMilliseconds : 0);
  const HostContext* context = &run->Context;
  // Adds up the counters of all ports at the moment it is called; the pointer to the context holds
  // as long as the run does.
  settings.ExchangeCount = [context] {
    long long exchanges = 0;
    for (const auto& [id, port] : context->Ports) exchanges += port->Counters.Exchanges.load();
    return exchanges;
  };
  if (options.Mqtt) {
    // The time allowed for stopping grows by the MQTT wait. The sum is made in long long and cut
    // to INT_MAX, since a wait near INT_MAX would overflow an int.
    run->Signals.SetBound(static_cast<int>(std::min<long long>(
        INT_MAX, static_cast<long long>(StopBoundMilliseconds) + options.MqttWaitMilliseconds)));
    settings.Mqtt = MqttSettings{*options.Mqtt,          options.MqttRetain,
                                 options.MqttQueueLimit, options.MqttWaitMilliseconds,
                                 options.MqttCaFile,     options.MqttAllowPlainPassword,
                                 options.MqttBatch,      &run->Control};
  }
  std::optional<WebSettings> web;
  if (options.Http) {
    web = WebSettingsOf(options);
    // One LiveState is shared by two sides: the outputs made from these settings, and the web
    // server, which gets it through WebSourcesOf below.
    settings.Web = std::make_shared<LiveState>(settings.Run, run->Plan.Ports, HostTime);
  }
  std::vector<std::unique_ptr<EventOutput>> outputs = MakeRunOutputs(settings);
  run->Service = ServiceNotifier::FromEnvironment();
  if (run->Service) {
    // The watch is an output as well as the target of Plan.Alive. Ownership goes to the list of
    // outputs, so the plan's function keeps a plain pointer, taken before the move.
    auto watch = std::make_unique<ServiceWatch>(*run->Service, run->Plan.Ports);
    ServiceWatch* watching = watch.get();
    run->Plan.Alive = [watching](int port) { watching->Alive(port); };
    run->Plan.AliveEveryMilliseconds = watching->AliveEveryMilliseconds();
    outputs.push_back(std::move(watch));
  }
  for (std::unique_ptr<EventOutput>& output : outputs) run->Outputs.Add(std::move(output));
  run->Outputs.QueuePortsApart(run->Plan.Ports);

  run->Plan.Cycles = settings.Run.Cycles;
  // The same rule as for settings.Run.IntervalMilliseconds above: change both together, or the
  // outputs will describe another interval than the one polled.
  run->Plan.IntervalMilliseconds =
      options.IntervalMilliseconds.value_or(demo ? DemoIntervalMilliseconds : 0);
  // The longest time-out of the run and its ports, but not less than 1000 ms: 500 for the run and
  // 3000 for one port give 3000, while 500 alone gives 1000.
  int longestTimeout = options.TimeoutMilliseconds;
  for (const PortArgument& port : options.Ports)
    longestTimeout = std::max(longestTimeout, port.TimeoutMilliseconds.value_or(0));
  run->Plan.BusyLimitMilliseconds = std::max(longestTimeout, LeastBusyLimitMilliseconds);
  // From here on the local rows are empty and Plan.Rows is the table to read.
  run->Plan.Rows = std::move(rows);
  run->Plan.Reopen = options.Reopen;
  run->Plan.Switch = &run->Switch;
  // The run owns the plan that holds this function, so a plain pointer is enough and lives as long
  // as its user.
  Run* reloading = run.get();
  run->Plan.Reload = [reloading] { ReloadRun(*reloading); };
  run->Plan.TableTaken = [](int port, int cycle, const PlanTable& table) {
    std::size_t channels = 0;
    // A reloaded table holds the rows of all ports, so only those of the port that took it are
    // counted.
    for (const ChannelRow& row : table.Rows) channels += row.Port == port ? 1 : 0;
    WriteDiagnosticLine(std::cerr,
                        "pollhost: port " + std::to_string(port) + " polls by reload " +
                            std::to_string(table.Generation) + " from cycle " +
                            std::to_string(cycle) + " (" + std::to_string(channels) +
                            (channels == 1 ? " channel)" : " channels)"),
                        LinePriority::Information);
  };
  run->Strict = options.Strict;
  // After Startup the module reads parameters back after writes unless switched off.
  const bool readBackOff = options.ReadBack.has_value() && !*options.ReadBack;
  // Built from Plan.Rows, not from the local table, because the attribution keeps pointers to the
  // rows. An unset read-back option counts as on: only an explicit "off" makes readBackOff true.
  run->Attribution = std::make_unique<RequestAttribution>(run->Plan.Rows, run->Plan.Ports,
                                                          readBackOff, run->Outputs);
  run->Delivery = std::make_unique<DataDelivery>(*run->Attribution, run->Control);

  // Listening before polling starts: an address that cannot be had ends the run here.
  if (web) run->Web = WebServer::Start(*web, WebSourcesOf(*run, settings.Web), std::cerr);

  // JSON lines and CSV rows hold events only, so that every line is one for a reader;
  // the live view's header says what the banner would.
  if (settings.Shown == "readable") {
    // Held while the banner is written, so that nothing else written under this mutex gets in
    // between.
    std::lock_guard<std::mutex> hold(TerminalMutex());
    WriteAndFlush(std::cout, RunBanner(*run->Module, run->Plan.Rows.size(), tableName, run->Ports,
                                       run->Plan.Cycles));
  }
  // Said once the run is made, so that a refusal comes alone.
  if (simulatedForWantOfAPort) {
    WriteDiagnosticLine(std::cerr,
                        "pollhost: no --port given: " + InputName(tableName) +
                            " is polled on the simulated instruments (--port 1=sim)",
                        LinePriority::Information);
  }
  return run;
}

void RunPolling(Run& run) {
  const ModuleExports& exports = run.Module->Exports();
  // Delivery and Control must be in the context before it is set and the module started, as the
  // module's services work through it.
  run.Context.Delivery = run.Delivery.get();
  run.Context.Control = &run.Control;
  const auto started = std::chrono::steady_clock::now();
  SetHostContext(&run.Context);
  exports.Start(MakeHostServices());

  // Kept instead of thrown at once: the module has already started, so the outputs must still be
  // finished and Shutdown called. It is thrown at the end.
  std::optional<HostFailure> readBackFailure;
  try {
    if (run.ReadBack) SetParameterReadBack(exports, *run.ReadBack);
  } catch (const HostFailure& failure) {
    readBackFailure = failure;
  }
  if (!readBackFailure) {
    // Lives only for this block, so the finer timing ends with polling.
    FineTimer pausesOfOneMillisecond;
    PollPorts(exports, run.Plan, *run.Attribution, run.Outputs, run.Control);
  }
  // Taken before the wait below, so that the time the outputs need to catch up does not count as
  // polling.
  const auto elapsed = std::chrono::steady_clock::now() - started;
  run.Outputs.WaitUntilHandedOver();  // the tally has counted every event of the run
  // After the last event, whose STATUS= (sent on the outputs' thread) it then follows.
  if (run.Service) run.Service->Send("STOPPING=1");
  const RunSummary summary = SummaryOf(run, elapsed);
  // Each closing step has its own try, so that a HostFailure in one does not keep the next from
  // running: a summary that cannot be written still leaves the outputs finished and the trace
  // closed.
  try {
    run.Outputs.Summary(summary);
  } catch (const HostFailure& failure) {
    run.Control.Fail(failure);
  }
  try {
    run.Outputs.Finish();
    WriteAndFlush(std::cout, "");  // the last lines are out, or the run has failed
  } catch (const HostFailure& failure) {
    run.Control.Fail(failure);
  }
  try {
    if (run.Trace) run.Trace->Close();
  } catch (const HostFailure& failure) {
    run.Control.Fail(failure);
  }
  // Shutdown comes before the context is cleared, so that a service the module calls while
  // shutting down still finds it.
  exports.Shutdown();
  SetHostContext(nullptr);

  // One failure is reported, the first in this order: the read-back setting, then what run.Control
  // holds, then the strict check.
  if (readBackFailure) throw *readBackFailure;
  run.Control.ThrowIfFailed();
  const std::string strictProblem = StrictProblem(summary);
  if (run.Strict && !strictProblem.empty()) {
    throw HostFailure(ExitStatus::RequestsFailed, strictProblem + " (--strict)");
  }
}

// Returns an empty text when there is nothing to complain of. Two failed requests and one dropped
// message give "2 requests failed, 1 MQTT message not published (1 dropped, 0 not sent)".
std::string StrictProblem(const RunSummary& summary) {
  auto counted = [](long long count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
  };
  std::vector<std::string> problems;
  const long long failures = summary.Total().Failures;
  if (failures > 0) problems.push_back(counted(failures, "request failed", "requests failed"));
  if (summary.Mqtt) {
    // Dropped and unsent messages are counted together to choose singular or plural, and then
    // listed apart.
    const long long lost = summary.Mqtt->Dropped + summary.Mqtt->Unsent;
    if (lost > 0) {
      problems.push_back(counted(lost, "MQTT message", "MQTT messages") + " not published (" +
                         std::to_string(summary.Mqtt->Dropped) + " dropped, " +
                         std::to_string(summary.Mqtt->Unsent) + " not sent)");
    }
  }
  std::string text;
  for (const std::string& problem : problems) text += (text.empty() ? "" : ", ") + problem;
  return text;
}
