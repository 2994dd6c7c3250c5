#include "host/command_line.h"

#include <climits>
#include <memory>
#include <set>

#include "common/command_line_conventions.h"
#include "common/quoted_input.h"
#include "host/config/config_file.h"
#include "host/outputs/database/database_target.h"
#include "host/port_options.h"
#include "host/ports/settle_window.h"

namespace {

const char Synopsis[] =
    "usage: pollhost [--config FILE] [--module PATH] [--port ID=TARGET]...\n"
    "                [--channels FILE [--no-value-check]] [--cycles N] [--interval MS]\n"
    "                [--timeout MS] [--readback on|off] [--json | --csv - | --live] [--utc]\n"
    "                [--csv FILE] [--archive FILE] [--force]\n"
    "                [--db FILE|URL [--db-queue N] [--db-gateway NAME]]\n"
    "                [--trace [text|hex]] [--trace-file FILE] [--strict]\n"
    "                [--mqtt URL [--mqtt-batch] [--mqtt-retain] [--mqtt-queue N]\n"
    "                 [--mqtt-wait MS] [--mqtt-cafile FILE] [--mqtt-allow-plain-password]]\n"
    "                [--reply-match command|exact|device|off] [--settle MS]\n"
    "                [--flow none|rtscts|xonxoff] [--reopen on|off]\n"
    "                [--http [[HOST:]PORT] [--http-cert FILE --http-key FILE]\n"
    "                 [--http-allow-plain-token]]\n"
    "       pollhost serve --db FILE [--http [HOST:]PORT] [--http-cert FILE --http-key FILE]\n"
    "       pollhost [--module PATH] scan --port ID=TARGET [--devices LIST] ...\n"
    "       pollhost [--module PATH] read --port ID=TARGET [--parameter] ... DEVICE CHANNEL...\n"
    "       pollhost [--module PATH] write --port ID=TARGET ... DEVICE CHANNEL VALUE\n"
    "       pollhost send --port ID=TARGET [--as-is] ... FRAME\n"
    "       pollhost checksum TEXT\n"
    "       pollhost ports\n"
    "       pollhost [--module PATH] dump FILE [--json] [--utc]\n"
    "       pollhost [--module PATH] --version\n"
    "       pollhost check-config FILE\n"
    "\n"
    "Loads the asciidrv module, lends it the host services and polls the channels of a\n"
    "channel table on serial ports or on simulated instruments. scan, read and write\n"
    "talk to one line without a table: which devices answer, what channels read, one\n"
    "parameter set; send puts one frame on a line and shows the reply, checksum prints\n"
    "a frame's checksum digits, ports lists the serial ports ('pollhost scan --help'\n"
    "and so on).\n"
    "\n"
    "--config FILE reads the options from a TOML file (docs/pollhost.md, and the\n"
    "example pollhost.toml beside it), a key per option; options given on the command\n"
    "line override their keys. check-config FILE checks a config and its channel table\n"
    "without polling (exit status 0, or 2 with the reason).\n";

// Help for the dump subcommand alone; AddDumpCommand passes it with an empty footer, so the
// channel table and MQTT notes appear only in the main help.
const char DumpSynopsis[] =
    "usage: pollhost [--module PATH] dump FILE [--json] [--utc]\n"
    "\n"
    "Prints the data objects of an archive written with --archive: a readable line per\n"
    "value, or with --json a JSON line per object. The module is loaded to find the\n"
    "objects' classes by name.\n";

const char ServeSynopsis[] =
    "usage: pollhost serve --db FILE [--http [HOST:]PORT] [--http-cert FILE --http-key FILE]\n"
    "                      [--http-allow-plain-token]\n"
    "\n"
    "Serves the web page over the runs a --db file keeps, read only: pick a run and its\n"
    "channels, plot them over a time range, download the range as CSV. It listens on\n"
    "127.0.0.1:8088 unless --http says otherwise, and runs until Ctrl-C or SIGTERM.\n"
    "--http, --http-cert, --http-key and --http-allow-plain-token are those of a polling\n"
    "run ('pollhost --help'), with the same rule: beyond loopback only with the token of\n"
    "ASCIIDRV_HTTP_TOKEN, and with TLS unless --http-allow-plain-token.\n"
    "\n"
    "Exit status: 0 stopped by a signal; 1 the file cannot be read or is not one pollhost\n"
    "wrote, or the address cannot be listened on; 2 bad use.\n";

const char Footer[] =
    "Channel table (--channels FILE): CSV in UTF-8, one AppendRead per row, appended in\n"
    "table order before every cycle. Empty lines and lines starting with # are skipped;\n"
    "the first other line is the header\n"
    "    port,key,device,code,channel,write,value,name\n"
    "  port     the port the row is polled on: one of the --port IDs\n"
    "  key      the channel key: names the row's values and failures in the output;\n"
    "           unique per port\n"
    "  device   the instrument's device number (0 to 255)\n"
    "  code     500: read the channel's instantaneous value; 300: read a parameter, or\n"
    "           write it (write=1)\n"
    "  channel  four digits: the first is the value's width in bytes, the last three its\n"
    "           address (000 to 999). Width 1: a byte, 0 to 255; 2: a signed word,\n"
    "           -32767 to 32767; 4: a packed float, which travels with 24 significant\n"
    "           bits. 2006 is a signed word at address 6.\n"
    "  write    1: write value to the parameter (code 300 only); 0: read\n"
    "  value    the value to write (write=1 rows), empty for reads; it must fit its\n"
    "           channel's width (see channel), unless --no-value-check\n"
    "  name     any text; the module names the channel by it in its failure texts\n"
    "Optional columns after these, named by the header in any order:\n"
    "  scale, offset  the channel's values are shown and stored as raw x scale +\n"
    "           offset (empty: 1 and 0; scale 0 is refused), the module's own value\n"
    "           beside them as raw; a write row's value is in these units and the\n"
    "           module is given (value - offset) / scale, checked against the width\n"
    "  unit     the channel's unit, shown after its values\n"
    "A row that does not mean what it says is refused before anything is polled. A\n"
    "device or channel number the module cannot serve is passed on: the module reports\n"
    "it as the request's failure.\n"
    "\n"
    "Read-back: after a parameter write the module reads the parameter back and\n"
    "delivers the value the instrument now holds. It is on unless --readback off; then\n"
    "a write that succeeds has no event, and the rows need distinct names for failures\n"
    "to be placed on their rows.\n"
    "\n"
    "Events name their request (port, key, device, code, channel, name). A request that\n"
    "got neither a value nor a failure because DoRead raised is \"unserved\". The run\n"
    "ends with a summary: cycles, values, failures by text, unserved requests,\n"
    "time-outs, discarded frames and the elapsed time.\n"
    "\n"
    "CSV (--csv): RFC 4180, a header row, then one row per value and per failure,\n"
    "their columns time_utc, time, port, key, name, device, code, channel, value, raw,\n"
    "unit, failure and meaning. time_utc is ISO 8601 in UTC, time seconds since 1970; value is "
    "exact, raw the\n"
    "module's own value; failure is the module's text (UTF-8), meaning its English\n"
    "meaning (JSON and MQTT carry raw, unit and meaning too). A name or failure\n"
    "that begins with = + - @, a tab or a CR gets a ' in front, so that a\n"
    "spreadsheet shows it as text, not as a formula.\n"
    "\n"
    "MQTT (--mqtt mqtt://[USER@]HOST[:PORT][/PREFIX], port 1883 and prefix asciidrv\n"
    "by default; mqtts:// for TLS, port 8883, the broker's certificate checked against\n"
    "the system's authorities or --mqtt-cafile): each value is published with QoS 1 to\n"
    "PREFIX/PORT/KEY as\n"
    "    {\"time\":..., \"name\":..., \"device\":..., \"code\":..., \"channel\":...,\n"
    "     \"value\":..., \"raw\":...}\n"
    "and each failure to PREFIX/PORT/KEY/error, with \"text\" and \"meaning\" in place of\n"
    "\"value\" and \"raw\" (an\n"
    "unserved request with \"reason\"). With --mqtt-batch each finished cycle of a port\n"
    "is one message to PREFIX/PORT/cycle instead, all its values in one payload:\n"
    "    "
    "{\"port\":..., \"cycle\":..., \"values\":[{\"key\":..., \"time\":...,\n"
    "     \"name\":..., ...}, ...]}\n"
    "The password is never taken from the command\n"
    "line: pollhost reads it from the environment variable ASCIIDRV_MQTT_PASSWORD (with\n"
    "the user of the URL), removes it from the environment and, while it holds it,\n"
    "writes no core dump. Over mqtt:// a password goes only to this machine's loopback\n"
    "unless --mqtt-allow-plain-password. Polling never waits for the broker: while it cannot take\n"
    "messages they are queued and pollhost reconnects, reporting on standard error; at\n"
    "the end it waits up to --mqtt-wait for the queue to empty, and the summary says how\n"
    "many messages were published, dropped and not sent.\n"

    "\n"
    "Web (--http [HOST:]PORT, 127.0.0.1:8088 without a value): the live page (/), every\n"
    "channel's value, age, failures and recent values, updated as they come; /metrics\n"
    "in Prometheus' text format; /api/channels and /api/events (Server-Sent Events) as\n"
    "JSON. Read only. It listens on loopback unless told otherwise; any other address\n"
    "needs a token in ASCIIDRV_HTTP_TOKEN (given as a bearer token or once in the page's\n"
    "login form) and TLS (--http-cert, --http-key) unless --http-allow-plain-token. An\n"
    "address that cannot be listened on ends the run before polling (exit status 1).\n"
    "\n"
    "Serial lines: a line is pollhost's alone while it runs (a second pollhost on it\n"
    "is refused) and gets its settings back however the run ends; pollhost's own\n"
    "terminal is refused as a line. A reply belongs to the frame just written: other\n"
    "frames are discarded (--reply-match), and after a read that timed out the line is\n"
    "let settle (--settle) for a window that starts at twice the time-out and grows\n"
    "with the lateness seen; the summary counts both as discarded frames and shows\n"
    "each port's window. A reply later than the window, of the same device and\n"
    "command and of a fitting length, can still be taken: a --timeout longer than the\n"
    "instruments' slowest reply rules that out.\n"
    "\n"
    "Lines that go away: a port whose line is lost (a device node gone or failing\n"
    "with an I/O error, a connection closed or reset) goes offline (\"port 3: line\n"
    "lost: REASON\") and is reopened with the same settings after 0.5 s, then after\n"
    "a back-off doubling to 10 s; its requests meanwhile are not served (\"unserved\",\n"
    "with the reason), the other ports go on, and once it is back it says so (\"port\n"
    "3: line back after 12.4 s\") and polls as before. The summary counts the losses\n"
    "and the time offline. --reopen off ends the run at a lost line instead.\n"
    "\n"
    "Ctrl-C stops the run after the current cycle: pollhost says so at once on\n"
    "standard error, the replies still awaited are not waited for, and the run ends as\n"
    "usual (exit status 0, its output complete). A second Ctrl-C typed on the terminal\n"
    "ends it at once with exit status 130. SIGTERM stops it as the first Ctrl-C\n"
    "does, always gracefully (summary, database end, MQTT wait) within 30 s beyond\n"
    "--mqtt-wait; only a second stop signal more than a second after the first ends\n"
    "it at once (the same stop sent to the process and to its group is one).\n"
    "SIGHUP reloads: the config and the channel table are read again, a changed table\n"
    "or interval is taken by each port from its next cycle, and the CSV and trace\n"
    "files are reopened (log rotation). What takes a restart (the module, the ports,\n"
    "the outputs there are) and a config or table that is wrong are refused with the\n"
    "reason; the run goes on as it was.\n"
    "\n"
    "Exit status: 0 the run went through (failures the module reported are part of\n"
    "the output); 1 a fault of the host (module not loadable, port not openable or\n"
    "in use by another program, output not writable); 2 bad use (arguments, channel\n"
    "table, an input file that cannot be opened); 3 with --strict, a request failed\n"
    "or an MQTT message was dropped or not sent (and a read or write whose request\n"
    "failed); 130 a second Ctrl-C.\n";

// Options that only a polling run takes, for the check that dump takes none of them.
struct PollingOptions {
  std::vector<const CLI::Option*> Given;
  // For the check that they come with --db.
  const CLI::Option* DatabaseQueue = nullptr;
  const CLI::Option* DatabaseGateway = nullptr;
  void Add(const CLI::Option* option) { Given.push_back(option); }
};

// The options that tune --mqtt, for the check that they come with it.
struct MqttOptions {
  std::vector<const CLI::Option*> Tuning;
  // Enters the option in both lists, so a tuning option is refused by dump like other polling
  // options and also refused without --mqtt.
  void Add(PollingOptions& polling, const CLI::Option* option) {
    polling.Add(option);
    Tuning.push_back(option);
  }
};

void AddMqttOptions(CLI::App& app, HostOptions& options, PollingOptions& polling,
                    MqttOptions& mqtt) {
  polling.Add(app.add_option_function<std::string>(
                     "--mqtt",
                     [&options](const std::string& url) { options.Mqtt = ParseMqttUrl(url); },
                     "publish every value and failure to an MQTT broker (see\n"
                     "below); the password from ASCIIDRV_MQTT_PASSWORD")
                  ->type_name("URL")
                  ->trigger_on_parse());
  mqtt.Add(polling, app.add_flag("--mqtt-batch", options.MqttBatch,
                                 "one message per finished cycle of a port, to\n"
                                 "PREFIX/PORT/cycle, in place of one per value: for high\n"
                                 "rates (see below)"));
  mqtt.Add(polling, app.add_flag("--mqtt-retain", options.MqttRetain,
                                 "the broker keeps each key's last value for\n"
                                 "subscribers that come later"));
  mqtt.Add(polling, app.add_option_function<std::string>(
                           "--mqtt-queue",
                           [&options](const std::string& text) {
                             options.MqttQueueLimit = static_cast<int>(WholeNumberOf(text));
                           },
                           "messages held while the broker cannot take them\n"
                           "(default " +
                               std::to_string(DefaultMqttQueueLimit) +
                               "); beyond that the oldest are dropped,\n"
                               "and counted")
                        ->check(WholeNumber(1, 10000000))
                        ->type_name("N"));
  mqtt.Add(polling, app.add_option_function<std::string>(
                           "--mqtt-wait",
                           [&options](const std::string& text) {
                             options.MqttWaitMilliseconds = static_cast<int>(WholeNumberOf(text));
                           },
                           "how long the end of the run waits for the broker to\n"
                           "take what is queued (default " +
                               std::to_string(DefaultMqttWaitMilliseconds) + ")")
                        ->check(WholeNumber(0, INT_MAX))
                        ->type_name("MS"));
  mqtt.Add(polling, app.add_option("--mqtt-cafile", options.MqttCaFile,
                                   "with mqtts://: the certificate authorities (PEM) that\n"
                                   "sign the broker's certificate, instead of the system's")
                        ->type_name("FILE"));
  mqtt.Add(polling, app.add_flag("--mqtt-allow-plain-password", options.MqttAllowPlainPassword,
                                 "send the password over mqtt:// to a broker that is\n"
                                 "not on this machine, unencrypted (refused without it)"));
}

void AddPollingOptions(CLI::App& app, HostOptions& options, PollingOptions& polling,
                       MqttOptions& mqtt) {
  polling.Add(app.add_option_function<std::string>(
                     "--port",
                     [&options](const std::string& text) {
                       PortArgument port = ParsePortArgument(text);
                       for (const PortArgument& earlier : options.Ports) {
                         if (earlier.Id == port.Id) {
                           throw HostFailure::BadUse("--port " + InputName(port.Text) + ": port " +
                                                     std::to_string(port.Id) + " is given twice");
                         }
                       }
                       options.Ports.push_back(port);
                     },
                     "ID=sim: port ID is the embedded simulated instrument bank;\n"
                     "ID=DEVICE[@BAUD[,FRAMING]]: port ID is a serial device, raw,\n"
                     "9600 baud and 8N1 unless given; FRAMING is data bits (7, 8),\n"
                     "parity (N, E, O) and stop bits (1, 2): 8N1, 7E1, 8O2;\n"
                     "ID=tcp://HOST:PORT: a line behind a device server, as a\n"
                     "raw TCP stream (an IPv6 HOST in brackets);\n"
                     "ID=rfc2217://HOST:PORT[@BAUD[,FRAMING]]: the same, with the\n"
                     "line's settings (and --flow) set on the device server\n"
                     "through RFC 2217. Repeatable; without --port: 1=sim")
                  ->type_name("ID=TARGET")
                  ->trigger_on_parse());
  polling.Add(app.add_option("--channels", options.ChannelsFile,
                             "the channel table, CSV (see below); without it a demo\n"
                             "table on port 1")
                  ->type_name("FILE"));
  polling.Add(app.add_flag("--no-value-check", options.NoValueCheck,
                           "pass write values to the module as written, also those\n"
                           "their channel's width cuts (to try how instruments take them)"));
  auto wholeNumber = [&](const char* name, long long lowest, const char* help, auto store) {
    polling.Add(app.add_option_function<std::string>(
                       name, [store](const std::string& text) { store(WholeNumberOf(text)); }, help)
                    ->check(WholeNumber(lowest, INT_MAX))
                    ->type_name(std::string(name) == "--cycles" ? "N" : "MS"));
  };
  wholeNumber("--cycles", 0,
              "poll cycles (default 1 with --channels, 5 for the demo;\n"
              "0: until Ctrl-C, see below)",
              [&options](long long n) { options.Cycles = static_cast<int>(n); });
  wholeNumber("--interval", 0, "pause between cycles (default 0; 500 for the demo)",
              [&options](long long n) { options.IntervalMilliseconds = static_cast<int>(n); });
  polling.Add(AddTimeoutOption(app, options.TimeoutMilliseconds, RunOptions().TimeoutMilliseconds));
  polling.Add(app.add_option_function<std::string>(
                     "--readback",
                     [&options](const std::string& text) { options.ReadBack = text == "on"; },
                     "switch the module's read-back after parameter writes\n"
                     "before polling (the module's default: on)")
                  ->check(OneOf({"on", "off"}))
                  ->type_name("on|off"));
  polling.Add(app.add_flag("--strict", options.Strict,
                           "a run in which any request failed, or an MQTT message was\n"
                           "dropped or not sent, exits with status 3"));
  polling.Add(app.add_option("--archive", options.ArchiveFile,
                             "store every delivered data object in an archive file")
                  ->type_name("FILE"));
  polling.Add(app.add_option("--csv", options.CsvFile,
                             "one CSV row per value and per failure (columns below);\n"
                             "- writes them to standard output instead of the lines")
                  ->type_name("FILE"));
  polling.Add(app.add_flag("--force", options.Force,
                           "replace the files of --archive, --csv and --trace-file\n"
                           "when they exist (without it, pollhost refuses them); a\n"
                           "symbolic link there is refused either way"));
  polling.Add(app.add_option_function<std::string>(
                     "--trace",
                     [&options](const std::string& form) {
                       options.Wrapping.Trace = form == "hex" ? TraceForm::Hex : TraceForm::Text;
                     },
                     "every frame sent and received, on standard error: as text\n"
                     "with escapes (the default), or every byte in hex; the\n"
                     "frames discarded or drained are marked so")
                  ->expected(0, 1)
                  ->default_str("text")
                  ->check(OneOf({"text", "hex"}))
                  ->type_name("[text|hex]"));
  polling.Add(app.add_option("--trace-file", options.TraceFile,
                             "the frame trace into FILE instead of standard error")
                  ->type_name("FILE"));
  polling.Add(app.add_option_function<std::string>(
                     "--db",
                     [&options](const std::string& path) {
                       // An empty name would have SQLite keep a temporary database.
                       if (path.empty()) throw HostFailure::BadUse("--db needs a file name");
                       options.DatabaseFile = path;
                     },
                     "keep every value and failure in a SQLite database, or in\n"
                     "PostgreSQL: postgresql://[USER@]HOST[:PORT]/DBNAME[?sslmode=...]\n"
                     "or libpq's host=... dbname=... form (a file named like that:\n"
                     "./NAME); the password from ~/.pgpass or PGPASSWORD, never\n"
                     "here; an existing database gets a new run and keeps the old ones")
                  ->type_name("FILE|URL"));
  polling.DatabaseQueue = app.add_option_function<std::string>(
                                 "--db-queue",
                                 [&options](const std::string& text) {
                                   options.DatabaseQueueLimit = WholeNumberOf(text);
                                 },
                                 "values and failures held for the database while it falls\n"
                                 "behind (default " +
                                     std::to_string(DefaultDatabaseQueueRecords) +
                                     "); beyond that whole cycles are\n"
                                     "dropped, and counted")
                              ->check(WholeNumber(1, 100000000))
                              ->type_name("N");
  polling.Add(polling.DatabaseQueue);
  polling.DatabaseGateway = app.add_option("--db-gateway", options.DatabaseGateway,
                                           "the gateway's name in a PostgreSQL database's runs\n"
                                           "(default: this machine's host name)")
                                ->check([](const std::string& name) {
                                  return name.empty() ? std::string("needs a name") : std::string();
                                })
                                ->type_name("NAME");
  polling.Add(polling.DatabaseGateway);
  polling.Add(app.add_flag("--live", options.Live,
                           "a view of every channel redrawn each cycle instead of\n"
                           "scrolling lines (standard output must be a terminal)"));
  polling.Add(AddReplyMatchOption(app, options.Wrapping.Matching, "command"));
  polling.Add(AddSettleOption(app, options.Wrapping.SettleMilliseconds));
  polling.Add(
      app.add_option_function<std::string>(
             "--flow",
             [&options](const std::string& text) { options.Flow = *ParseFlowControl(text); },
             "flow control of the serial ports (default none)")
          ->check(OneOf({"none", "rtscts", "xonxoff"}))
          ->type_name("none|rtscts|xonxoff"));
  polling.Add(app.add_option_function<std::string>(
                     "--reopen",
                     [&options](const std::string& text) { options.Reopen = text == "on"; },
                     "a port whose line is lost goes offline and is reopened\n"
                     "with a back-off (on, the default), or the run ends (off)")
                  ->check(OneOf({"on", "off"}))
                  ->type_name("on|off"));
  AddMqttOptions(app, options, polling, mqtt);
}

// The web server's options, which a polling run and serve share.
struct WebOptions {
  std::vector<const CLI::Option*> Given;
  const CLI::Option* Http = nullptr;
};

void AddWebOptions(CLI::App& app, HostOptions& options, WebOptions& web) {
  web.Http = app.add_option_function<std::string>(
                    "--http",
                    [&options](const std::string& text) {
                      options.Http = ParseHttpListen(text.empty() ? DefaultHttpListen : text);
                    },
                    "serve the web page, /metrics and the JSON API on\n"
                    "[HOST:]PORT (default 127.0.0.1:8088; see below)")
                 ->expected(0, 1)
                 ->default_str(DefaultHttpListen)
                 ->type_name("[[HOST:]PORT]");
  web.Given.push_back(web.Http);
  web.Given.push_back(app.add_option("--http-cert", options.HttpCertFile,
                                     "with --http: TLS with this certificate (PEM)")
                          ->type_name("FILE"));
  web.Given.push_back(app.add_option("--http-key", options.HttpKeyFile,
                                     "with --http-cert: the certificate's private key (PEM)")
                          ->type_name("FILE"));
  web.Given.push_back(app.add_flag("--http-allow-plain-token", options.HttpAllowPlainToken,
                                   "listen beyond loopback without TLS, the token in clear"));
}

// How events are shown, by a run and by dump alike (either side of "dump").
void AddShowingOptions(CLI::App& command, HostOptions& options) {
  command.add_flag("--json", options.Json,
                   "one JSON object per line (data, error, unserved, cycle and\n"
                   "summary events) instead of readable lines");
  command.add_flag("--utc", options.Utc, "readable times in UTC (default: local time)");
  command
      .add_option("--texts", options.Texts,
                  "failure texts in readable lines and the live view:\n"
                  "the module's own (original), their English meaning\n"
                  "(english) or both (the default); JSON, CSV, the\n"
                  "database and MQTT always carry text and meaning")
      ->check(OneOf({"original", "english", "both"}))
      ->type_name("original|english|both");
}

CLI::App* AddDumpCommand(CLI::App& app, HostOptions& options) {
  CLI::App* dump = app.add_subcommand("dump", "print the data objects of an archive");
  ApplyConventions(*dump, DumpSynopsis, "");
  dump->fallthrough();  // --module after dump is still pollhost's
  // Not marked as required, so CLI11 accepts dump without it; ParseCommandLine reports the missing
  // name in its own words.
  dump->add_option("FILE", options.DumpFile, "the archive");
  AddShowingOptions(*dump, options);
  return dump;
}

CLI::App* AddServeCommand(CLI::App& app, HostOptions& options) {
  CLI::App* serve = app.add_subcommand("serve", "the web page over the runs of a --db file");
  ApplyConventions(*serve, ServeSynopsis, "");
  serve->fallthrough();  // the --http options after serve are pollhost's
  serve
      ->add_option_function<std::string>(
          "--db",
          [&options](const std::string& path) {
            if (path.empty()) throw HostFailure::BadUse("--db needs a file name");
            options.ServeDatabase = path;
          },
          "the SQLite file a polling run's --db wrote")
      ->type_name("FILE");
  return serve;
}

struct CommandLine {
  std::unique_ptr<CLI::App> App;
  CLI::App* Serve = nullptr;
  WebOptions Web;
  CLI::App* Dump = nullptr;
  CLI::App* Scan = nullptr;
  CLI::App* Read = nullptr;
  CLI::App* Write = nullptr;
  CLI::App* Send = nullptr;
  CLI::App* Checksum = nullptr;
  CLI::App* Ports = nullptr;
  PollingOptions Polling;
  MqttOptions Mqtt;
};

// The options of a polling run belong before a command's name, where that command does
// not take them: refused, saying where the command's own spelling of one goes.
void RefusePollingOptions(const PollingOptions& polling, const CLI::App& command) {
  const std::string name = command.get_name();
  for (const CLI::Option* option : polling.Given) {
    if (option->count() == 0) continue;
    const std::string optionName = option->get_name();
    if (command.get_option_no_throw(optionName) != nullptr) {
      throw HostFailure::BadUse(name + " takes " + optionName + " after its name: pollhost " +
                                name + " " + optionName + " ...");
    }
    throw HostFailure::BadUse(name + " takes no " + optionName);
  }
}

// How events are shown is taken either side of a command's name, as dump takes it.
void TakeShowingOptions(const HostOptions& options, LineOptions* line) {
  line->Json = line->Json || options.Json;
  line->Utc = line->Utc || options.Utc;
}

// The command the arguments named, "" for none (a polling run).
std::string ParsedCommand(const CommandLine& line) {
  for (const CLI::App* command : {line.Dump, line.Serve, line.Scan, line.Read, line.Write, line.Send,
                                  line.Checksum, line.Ports}) {
    if (command->parsed()) return command->get_name();
  }
  return "";
}

std::unique_ptr<CommandLine> MakeCommandLine(HostOptions& options) {
  auto line = std::make_unique<CommandLine>();
  line->App = std::make_unique<CLI::App>("", "pollhost");
  CLI::App& app = *line->App;
  ApplyConventions(app, Synopsis, Footer);
  app.add_option("--config", options.ConfigFile,
                 "read the options from a TOML config file first (see\n"
                 "above); an option given here overrides its key")
      ->type_name("FILE");
  app.add_option("--module", options.ModulePath,
                 "the module to load (default: libasciidrv.so beside\n"
                 "pollhost, then in ../lib)")
      ->type_name("PATH");
  AddShowingOptions(app, options);
  app.add_flag("--version", options.Version, "pollhost's version and the module's (GetVer)");
  AddPollingOptions(app, options, line->Polling, line->Mqtt);
  AddWebOptions(app, options, line->Web);
  line->Dump = AddDumpCommand(app, options);
  line->Serve = AddServeCommand(app, options);
  line->Scan = AddScanCommand(app, options.Scan);
  line->Read = AddReadCommand(app, options.Read);
  line->Write = AddWriteCommand(app, options.Write);
  line->Send = AddSendCommand(app, options.Send);
  line->Checksum = AddChecksumCommand(app, options.ChecksumText);
  line->Ports = AddPortsCommand(app);
  return line;
}

// --config FILE (or --config=FILE) among the arguments, read before them; "" for none.
std::string ConfigPathOf(const std::vector<std::string>& arguments) {
  std::string path;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    if (arguments[i] == "--config" && i + 1 < arguments.size()) path = arguments[i + 1];
    if (arguments[i].rfind("--config=", 0) == 0) path = arguments[i].substr(9);
  }
  return path;
}

// One key of the config through its own option, on `options`; the option's message is
// given the key's place.
void ApplySetting(const ConfigFile& config, const ConfigSetting& setting, HostOptions& options) {
  const std::string place =
      InputName(config.Path) + ":" + std::to_string(setting.Line) + ": " + setting.Key + ": ";
  std::unique_ptr<CommandLine> line = MakeCommandLine(options);
  std::vector<std::string> reversed(setting.Arguments.rbegin(), setting.Arguments.rend());
  try {
    line->App->parse(reversed);
  } catch (const CLI::ParseError& error) {
    throw HostFailure::BadUse(place + ReasonOf(error));
  } catch (const HostFailure& failure) {
    throw HostFailure::BadUse(place + failure.what());
  }
}

// Each key of the config through its own option, on the record the command line fills
// next.
void ApplyConfig(const ConfigFile& config, HostOptions& options) {
  for (const ConfigSetting& setting : config.Settings) {
    if (setting.Port.empty()) ApplySetting(config, setting, options);
  }
  // A port's own keys once the ports are known, each read by its option into a record of
  // its own and taken from there.
  for (const ConfigSetting& setting : config.Settings) {
    if (setting.Port.empty()) continue;
    HostOptions own;
    ApplySetting(config, setting, own);
    for (PortArgument& port : options.Ports) {
      if (std::to_string(port.Id) != setting.Port) continue;
      const std::string& option = setting.Arguments.front();
      if (option == "--timeout") port.TimeoutMilliseconds = own.TimeoutMilliseconds;
      if (option == "--settle") port.SettleMilliseconds = own.Wrapping.SettleMilliseconds;
      if (option == "--reply-match") port.ReplyMatching = own.Wrapping.Matching;
      if (option == "--flow") port.OwnFlow = own.Flow;
    }
  }
  options.InlineChannels = config.InlineChannels;
}

// The config's ports, a --port of the same ID in its place, then the other --ports.
std::vector<PortArgument> MergedPorts(const std::vector<PortArgument>& configPorts,
                                      const std::vector<PortArgument>& given) {
  std::vector<PortArgument> merged;
  std::set<int> taken;
  for (const PortArgument& port : configPorts) {
    PortArgument chosen = port;
    for (const PortArgument& override : given) {
      if (override.Id != port.Id) continue;
      chosen = override;  // another target; the port's own keys stay
      chosen.TimeoutMilliseconds = port.TimeoutMilliseconds;
      chosen.SettleMilliseconds = port.SettleMilliseconds;
      chosen.ReplyMatching = port.ReplyMatching;
      chosen.OwnFlow = port.OwnFlow;
    }
    merged.push_back(chosen);
    taken.insert(port.Id);
  }
  for (const PortArgument& port : given) {
    if (taken.count(port.Id) == 0) merged.push_back(port);
  }
  return merged;
}

// The checks of options that go together, once the config and the command line are in.
void FinishOptions(HostOptions& options) {
  CheckDevicesDiffer(options.Ports);
  if (!options.MqttCaFile.empty() && !options.Mqtt->Tls)
    throw HostFailure::BadUse("--mqtt-cafile needs an mqtts:// URL");
  if (!options.TraceFile.empty() && !options.Wrapping.Trace)
    options.Wrapping.Trace = TraceForm::Text;
  if (options.CsvFile == "-" && options.Json) {
    throw HostFailure::BadUse("--csv - and --json both want standard output");
  }
  if (options.Live && (options.Json || options.CsvFile == "-")) {
    throw HostFailure::BadUse(std::string("--live and ") + (options.Json ? "--json" : "--csv -") +
                              " both want standard output");
  }
  for (PortArgument& port : options.Ports) {
    port.Flow = port.OwnFlow.value_or(options.Flow);
    port.ConnectTimeoutMilliseconds =
        port.TimeoutMilliseconds.value_or(options.TimeoutMilliseconds);
    const std::string portSettleProblem =
        SettleProblem(port.SettleMilliseconds.value_or(options.Wrapping.SettleMilliseconds),
                      port.ConnectTimeoutMilliseconds);
    if (!portSettleProblem.empty())
      throw HostFailure::BadUse("port " + std::to_string(port.Id) + ": " + portSettleProblem);
  }
  const std::string settleProblem =
      SettleProblem(options.Wrapping.SettleMilliseconds, options.TimeoutMilliseconds);
  if (!settleProblem.empty()) throw HostFailure::BadUse(settleProblem);
}

// `--trace hex` as `--trace=hex`: so spelt the form is taken the same way by a polling
// run and by the subcommands, whose --trace takes no separate value (it would take the
// DEVICE after it). No argument of pollhost is "text" or "hex" otherwise.
std::vector<std::string> JoinedTraceForms(const std::vector<std::string>& arguments) {
  std::vector<std::string> joined;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    if (arguments[i] == "--trace" && i + 1 < arguments.size() &&
        (arguments[i + 1] == "text" || arguments[i + 1] == "hex")) {
      joined.push_back("--trace=" + arguments[++i]);
    } else {
      joined.push_back(arguments[i]);
    }
  }
  return joined;
}

// The arguments through the command line `line` made on `options`, and the checks that
// follow; `configPorts` are the config's ports, which a --port of the same ID replaces.
void ParseArguments(const std::vector<std::string>& arguments, CommandLine& line,
                    std::vector<PortArgument> configPorts, HostOptions& options) {
  // Recorded (the database's runs) without a URL's user: only what is needed to repeat
  // the run, nothing that names an account.
  for (const std::string& argument : arguments)
    options.Arguments.push_back(WithoutUrlUserinfo(argument));
  // CLI11 takes the arguments last first.
  std::vector<std::string> reversed(arguments.rbegin(), arguments.rend());
  try {
    line.App->parse(reversed);
  } catch (const CLI::CallForHelp&) {
    options.Help = true;
    options.HelpCommand = ParsedCommand(line);
    return;
  } catch (const CLI::ParseError& error) {
    throw HostFailure::BadUse(ReasonOf(error));
  }
  std::string leftover = LeftoverReason(*line.App);
  if (!leftover.empty()) throw HostFailure::BadUse(leftover);
  if (options.Version) return;
  options.Ports = MergedPorts(configPorts, options.Ports);
  if (line.App->get_option("--channels")->count() > 0) options.InlineChannels.clear();
  for (const CLI::Option* option : line.Mqtt.Tuning) {
    if (option->count() > 0 && !options.Mqtt)
      throw HostFailure::BadUse(option->get_name() + " needs --mqtt URL");
  }
  if (line.Polling.DatabaseQueue->count() > 0 && options.DatabaseFile.empty())
    throw HostFailure::BadUse("--db-queue needs --db FILE");
  if (line.Polling.DatabaseGateway->count() > 0 &&
      KindOfDatabaseTarget(options.DatabaseFile) != DatabaseKind::Postgres)
    throw HostFailure::BadUse("--db-gateway needs --db with a PostgreSQL database");
  for (const CLI::Option* option : line.Web.Given) {
    if (option->count() > 0 && option != line.Web.Http && !options.Http && !line.Serve->parsed())
      throw HostFailure::BadUse(option->get_name() + " needs --http");
  }
  FinishOptions(options);
  const bool webGiven = options.Http || !options.HttpCertFile.empty() ||
                        !options.HttpKeyFile.empty() || options.HttpAllowPlainToken;
  if (line.Serve->parsed()) {
    if (options.ServeDatabase.empty()) throw HostFailure::BadUse("serve needs --db FILE");
    RefusePollingOptions(line.Polling, *line.Serve);
    if (!options.Http) options.Http = ParseHttpListen(DefaultHttpListen);
    options.Serve = true;
  } else if (webGiven && ParsedCommand(line) != "") {
    throw HostFailure::BadUse(ParsedCommand(line) + " takes no --http options");
  }
  if (line.Dump->parsed()) {
    if (options.DumpFile.empty()) throw HostFailure::BadUse("dump needs the archive FILE");
    RefusePollingOptions(line.Polling, *line.Dump);
    options.Dump = true;
  } else if (line.Scan->parsed()) {
    RefusePollingOptions(line.Polling, *line.Scan);
    FinishScanOptions(options.Scan);
    TakeShowingOptions(options, &options.Scan.Line);
    options.OneShot = OneShotCommand::Scan;
  } else if (line.Read->parsed()) {
    RefusePollingOptions(line.Polling, *line.Read);
    FinishReadOptions(*line.Read, options.Read);
    TakeShowingOptions(options, &options.Read.Line);
    options.OneShot = OneShotCommand::Read;
  } else if (line.Write->parsed()) {
    RefusePollingOptions(line.Polling, *line.Write);
    FinishWriteOptions(*line.Write, options.Write);
    TakeShowingOptions(options, &options.Write.Line);
    options.OneShot = OneShotCommand::Write;
  } else if (line.Send->parsed()) {
    RefusePollingOptions(line.Polling, *line.Send);
    FinishSendOptions(*line.Send, options.Send);
    TakeShowingOptions(options, &options.Send.Line);
    options.OneShot = OneShotCommand::Send;
  } else if (line.Checksum->parsed()) {
    RefusePollingOptions(line.Polling, *line.Checksum);
    FinishChecksumOptions(*line.Checksum);
    options.OneShot = OneShotCommand::Checksum;
  } else if (line.Ports->parsed()) {
    RefusePollingOptions(line.Polling, *line.Ports);
    options.OneShot = OneShotCommand::Ports;
  }
}

}  // namespace

HostOptions ParseCommandLine(const std::vector<std::string>& arguments) {
  HostOptions options;
  if (!arguments.empty() && arguments[0] == "check-config") {
    if (arguments.size() == 2 && arguments[1] == "--help") {
      options.Help = true;
      return options;
    }
    if (arguments.size() != 2 || arguments[1].rfind("-", 0) == 0)
      throw HostFailure::BadUse("check-config takes one config FILE");
    options.CheckConfig = true;
    options.ConfigFile = arguments[1];
    ApplyConfig(ReadConfigFile(options.ConfigFile), options);
    FinishOptions(options);
    return options;
  }
  options.ConfigFile = ConfigPathOf(arguments);
  if (!options.ConfigFile.empty()) ApplyConfig(ReadConfigFile(options.ConfigFile), options);
  // What the command line gives replaces what the config gave.
  std::vector<PortArgument> configPorts = std::move(options.Ports);
  options.Ports.clear();
  std::unique_ptr<CommandLine> line = MakeCommandLine(options);
  try {
    ParseArguments(JoinedTraceForms(arguments), *line, std::move(configPorts), options);
  } catch (const HostFailure& failure) {
    if (failure.Status() != ExitStatus::BadUse) throw;
    throw failure.WithHelpCommand(ParsedCommand(*line));
  }
  return options;
}

std::string HelpText(const std::string& command) {
  HostOptions unused;
  std::unique_ptr<CommandLine> line = MakeCommandLine(unused);
  return command.empty() ? line->App->help() : line->App->get_subcommand(command)->help();
}
