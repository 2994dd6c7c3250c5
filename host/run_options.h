// What a polling run is given on the command line (and the dump and the commissioning
// commands share of it: the module, --json, --utc). command_line.h reads it; run.h
// decides what it means for a run.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "host/outputs/database/cycle_batch_writer.h"
#include "host/outputs/mqtt/mqtt_target.h"
#include "host/outputs/web/web_access.h"
#include "host/ports/port_factory.h"
#include "host/ports/port_stack.h"
#include "host/ports/reply_matching.h"
#include "host/ports/serial_line_settings.h"

struct RunOptions {
  std::string ModulePath;           // empty: the module beside pollhost
  std::vector<PortArgument> Ports;  // empty: port 1 on the simulated instruments
  std::string ChannelsFile;         // empty: the demo table
  std::string ConfigFile;           // --config FILE: empty, none
  // The config's inline rows as table text (config_file.h); they are the table, named
  // after ConfigFile, unless --channels is given.
  std::string InlineChannels;
  bool NoValueCheck = false;                // write values go to the module as written
  std::optional<int> Cycles;                // 0: until interrupted
  std::optional<int> IntervalMilliseconds;  // default: 0, 500 for the demo
  int TimeoutMilliseconds = 1000;
  std::optional<bool> ReadBack;
  bool Json = false;
  bool Utc = false;            // readable times in UTC instead of local time
  std::string Texts = "both";  // --texts: original, english or both (readable and live)
  bool Strict = false;         // a run with a failed request exits with status 3
  std::string ArchiveFile;
  std::string CsvFile;       // "-": standard output, in place of the readable lines
  bool Force = false;        // output files that exist are overwritten
  std::string TraceFile;     // empty: the trace goes to standard error
  std::string DatabaseFile;  // --db FILE: empty, none
  long long DatabaseQueueLimit = DefaultDatabaseQueueRecords;  // --db-queue N
  std::string DatabaseGateway;  // --db-gateway NAME: empty, this machine's name
  bool Live = false;            // --live
  // --trace, --reply-match, --settle
  PortWrapping Wrapping{std::nullopt, ReplyMatch::Command, DefaultSettleMilliseconds};
  FlowControl Flow = FlowControl::None;  // of every serial port
  bool Reopen = true;                    // false (--reopen off): a lost line ends the run
  // As given, a URL's user taken out (WithoutUrlUserinfo), for the outputs that record
  // the run.
  std::vector<std::string> Arguments;
  std::optional<MqttTarget> Mqtt;  // --mqtt URL
  bool MqttBatch = false;          // --mqtt-batch: a message per port cycle
  bool MqttRetain = false;
  int MqttQueueLimit = DefaultMqttQueueLimit;
  int MqttWaitMilliseconds = DefaultMqttWaitMilliseconds;
  std::string MqttCaFile;
  bool MqttAllowPlainPassword = false;
  std::optional<HttpListen> Http;  // --http [HOST:]PORT: the web page, /metrics, the API
  std::string HttpCertFile;        // --http-cert, --http-key: TLS
  std::string HttpKeyFile;
  bool HttpAllowPlainToken = false;
};
