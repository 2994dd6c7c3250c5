// A polling run of pollhost: everything its options decide, built first, then run.
//
// BuildRun turns the options into a Run: the channel table (the demo table when none is
// given), the ports (1=sim when none is given), the module, the outputs that are on and
// the poll plan. Every check that can refuse the run happens there, before the module
// is started. RunPolling then lends the module the host services, switches the
// read-back if asked, polls until the plan ends (or Ctrl-C), and shuts the module down.
//
// Each port's backend is wrapped as ports/port_stack.h says; what settling and matching
// put aside is counted in the port's DiscardedFrames, for the run's summary.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/base/run_control.h"
#include "host/base/service_notifier.h"
#include "host/channel_table.h"
#include "host/module/data_delivery.h"
#include "host/module/host_services.h"
#include "host/module/module_loader.h"
#include "host/outputs/event_fan_out.h"
#include "host/outputs/run_summary.h"
#include "host/outputs/trace_file.h"
#include "host/outputs/web/web_server.h"
#include "host/poll_loop.h"
#include "host/request_attribution.h"
#include "host/run_options.h"
#include "host/stop_signals.h"
#include "host/table_switch.h"

// The demo (no --channels) runs a few slow cycles, so that a person sees values move.
constexpr int DemoCycles = 5;
constexpr int DemoIntervalMilliseconds = 500;

struct Run {
  // First, so that it is unloaded last: the module's classes must stay while anything
  // of the run still holds an object the module made.
  std::unique_ptr<LoadedModule> Module;
  // Before the ports and outputs, so that a signal is answered from before the first line
  // is opened until after the last one is closed.
  RunControl Control;
  StopSignals Signals{Control, HangUp::Reloads};
  std::vector<PortArgument> Ports;
  // Before the outputs, one of which (the ServiceWatch) tells it how the run goes.
  std::unique_ptr<ServiceNotifier> Service;  // null: no service manager listens
  PollPlan Plan;
  std::optional<bool> ReadBack;  // switch the read-back before polling
  bool Strict = false;           // a failed request or a lost MQTT message fails the run (status 3)
  // --trace-file: before the ports, whose frame traces write into it.
  std::unique_ptr<TraceFile> Trace;
  HostContext Context;  // the ports, as the host services reach them
  EventFanOut Outputs;  // every output of the run, from the output table
  // What the module hands over goes through Delivery to Attribution, which names each
  // report's request, to Outputs.
  std::unique_ptr<RequestAttribution> Attribution;
  std::unique_ptr<DataDelivery> Delivery;
  // Reloads (run_reload.h): the options in force, how to read them again as they were
  // given (null: SIGHUP reopens the output files only), and the tables a reload gives the
  // ports.
  RunOptions Options;
  std::function<RunOptions()> RereadOptions;
  TableSwitch Switch;
  // --http: last, so that it stops answering before the ports and outputs it reads go.
  std::unique_ptr<WebServer> Web;
};

// The channel table the options name (a file, the config's rows, or the demo table),
// checked, and every row on a port that is opened; ports defaults to 1=sim. What a run
// checks before it opens anything, and all that check-config checks. HostFailure
// (BadUse) for the first fault.
struct CheckedTable {
  std::vector<ChannelRow> Rows;
  std::string Name;   // for messages: the file, the config, "the demo table"
  bool Demo = false;  // no table given
  // A table given without a --port: its rows go to the simulated instruments (port 1=sim),
  // which the run says on standard error, since a person may have meant a line.
  bool SimulatedForWantOfAPort = false;
};
// `stopDescriptor` (-1: none), readable, cuts reading the table short (LoadChannelTable).
CheckedTable LoadCheckedTable(RunOptions& options, int stopDescriptor = -1);

// HostFailure: BadUse for a table that is wrong or a table row on a port that is not
// opened, HostFault for a module that does not load, a port that does not open or an
// output that cannot be made.
std::unique_ptr<Run> BuildRun(RunOptions options);

// `pollhost serve`: the web page over the runs of options.ServeDatabase until a stop
// signal. HostFailure: BadUse for --http settings the server refuses, HostFault for a
// file that cannot be read and an address that cannot be listened on.
void RunServe(const RunOptions& options, const std::string& database);

// The web server's settings from the options, the token taken from ASCIIDRV_HTTP_TOKEN.
WebSettings WebSettingsOf(const RunOptions& options);

// Runs it to its end and shows its summary, reloading it on SIGHUP (run_reload.h).
// HostFailure for the first failure of the run (a port, an output, the read-back switch),
// or, under --strict, for failed requests or MQTT messages that never reached the broker
// (RequestsFailed); the module has been shut down by then.
void RunPolling(Run& run);

// What fails a run under --strict, from its summary: "2 requests failed, 5 MQTT messages
// not published (3 dropped, 2 not sent)"; empty for a run that lost nothing.
std::string StrictProblem(const RunSummary& summary);
