// pollhost's command line: the options record and its one reader, on CLI11 with the
// conventions both programs share (common/command_line_conventions.h). What the options
// mean for a run is decided in run.h, not here.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "host/commissioning/commissioning_options.h"
#include "host/outputs/mqtt/mqtt_target.h"
#include "host/ports/frame_trace.h"
#include "host/ports/port_factory.h"
#include "host/ports/reply_matching.h"
#include "host/ports/serial_line_settings.h"

// How long a line must have been quiet, after a read that timed out, before the next
// frame goes out (bounded by the time-out). 200 ms drains a reply that comes up to 200 ms
// after the time-out gave up on it: instrument-sim's late fault, which holds a reply back
// by its delay, with any delay up to the time-out plus 200 ms (late=150 against
// --timeout 100 arrives 50 ms after the time-out), and a slow instrument's reply that
// just missed the time-out. It is longer than one character takes on a line of 300 baud or
// faster (33 ms), so a reply in progress is drained whole. It costs
// nothing after a read that got its reply, 200 ms after each one that timed out.
constexpr int DefaultSettleMilliseconds = 200;

// The commands that talk to one line without a channel table.
enum class OneShotCommand { None, Scan, Read, Write };

struct HostOptions {
  bool Help = false;
  std::string HelpCommand;  // whose help: "" (pollhost's), "dump", "scan", "read", "write"
  bool Version = false;
  bool Dump = false;         // pollhost dump FILE
  bool CheckConfig = false;  // pollhost check-config FILE: ConfigFile
  std::string ConfigFile;    // --config FILE: empty, none
  std::string DumpFile;
  OneShotCommand OneShot = OneShotCommand::None;
  ScanOptions Scan;
  ReadOptions Read;
  WriteOptions Write;
  std::string ModulePath;           // empty: the module beside pollhost
  std::vector<PortArgument> Ports;  // empty: port 1 on the simulated instruments
  std::string ChannelsFile;         // empty: the demo table
  // The config's inline rows as table text (config_file.h); they are the table, named
  // after ConfigFile, unless --channels is given.
  std::string InlineChannels;
  bool NoValueCheck = false;                // write values go to the module as written
  std::optional<int> Cycles;                // 0: until interrupted
  std::optional<int> IntervalMilliseconds;  // default: 0, 500 for the demo
  int TimeoutMilliseconds = 1000;
  std::optional<bool> ReadBack;
  bool Json = false;
  bool Utc = false;     // readable times in UTC instead of local time
  bool Strict = false;  // a run with a failed request exits with status 3
  std::string ArchiveFile;
  std::string CsvFile;             // "-": standard output, in place of the readable lines
  bool Force = false;              // output files that exist are overwritten
  std::optional<TraceForm> Trace;  // none: no frame trace
  std::string TraceFile;           // empty: the trace goes to standard error
  std::string DatabaseFile;        // --db FILE: empty, none
  bool Live = false;               // --live
  ReplyMatch ReplyMatching = ReplyMatch::Command;
  int SettleMilliseconds = DefaultSettleMilliseconds;  // 0: no settling
  FlowControl Flow = FlowControl::None;                // of every serial port
  // As given, a URL's user taken out (WithoutUrlUserinfo), for the outputs that record
  // the run.
  std::vector<std::string> Arguments;
  std::optional<MqttTarget> Mqtt;  // --mqtt URL
  bool MqttRetain = false;
  int MqttQueueLimit = DefaultMqttQueueLimit;
  int MqttWaitMilliseconds = DefaultMqttWaitMilliseconds;
  std::string MqttCaFile;
  bool MqttAllowPlainPassword = false;
};

// Parses the arguments after the program name. With --config FILE the file's keys are
// read first (host/config/config_file.h), each through its option, and the options on
// the command line override them (a --port its port's target, --channels the config's
// table). HostFailure (BadUse) with a one-line reason on bad use, "FILE:LINE: KEY: ..."
// for a key.
HostOptions ParseCommandLine(const std::vector<std::string>& arguments);

// `pollhost --help` (`command` empty): the synopsis, every option, the channel table's
// columns, the channel-number digits, the read-back default and the exit statuses;
// `pollhost dump --help` and the others (`command` "dump", "scan", "read", "write"): that
// command's synopsis, options and exit statuses.
std::string HelpText(const std::string& command = "");
