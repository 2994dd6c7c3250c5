/*
 * Defines the command line of the scan, read, write, send, checksum and ports commands. Control
 * passes in two steps: an Add function registers a command's options, with defaults and callbacks
 * that store into the caller's options struct, and after parsing the matching Finish function
 * checks what was given and fills in what depends on several options; ports needs no second step.
 * The options structs are held by reference, so they must outlive the parse. Options that talk to
 * a line share AddLineOptions and FinishLineOptions. Bad use found here is thrown as
 * HostFailure::BadUse.
 */
#include "host/commissioning/commissioning_options.h"

#include <climits>
#include <set>

#include "common/command_line_conventions.h"
#include "common/decimal_integer.h"
#include "common/quoted_input.h"
#include "host/base/host_failure.h"
#include "host/port_options.h"
#include "host/ports/settle_window.h"

namespace {

// The same limit is spelled out in the refusal of ParseDeviceList, in the help texts and in the
// "0-255" default of FinishScanOptions, so a change here has to reach those as well.
constexpr int LargestDeviceNumber = 255;
// Beyond a few retries a line is broken, not unlucky.
constexpr int MostScanRetries = 10;

const char ScanSynopsis[] =
    "usage: pollhost [--module PATH] scan --port ID=TARGET [--devices LIST] [--retries N]\n"
    "                [--timeout MS] [--flow none|rtscts|xonxoff] [--json] [--utc]\n"
    "                [--trace[=text|hex]]\n"
    "\n"
    "Asks each device number of LIST for its values, one read-values request (channel\n"
    "1005) through the module each, and shows the devices that answer: a device answers\n"
    "when the module delivers its value or reports anything but an empty reply. A device\n"
    "number that gives no value is asked again, up to --retries more times, so that a\n"
    "reply damaged once does not hide a device. A silent device number costs the whole\n"
    "time-out each try, so a scan of 0-255 takes about 256 x (1 + N) x the time-out.\n";

const char ScanFooter[] =
    "Output: one line per device that answered, with the length of its value block and\n"
    "its first values read as bytes (channels 1005, 1006, ...), or the failure the module\n"
    "reported for it, and \"on try 2\" (and so on) for one that answered only on a retry;\n"
    "then the count, the devices found only on a retry, and the time taken. --json: one\n"
    "{\"event\":\"device\",...} line per device (\"tries\" beyond 1 for a retry), then\n"
    "one {\"event\":\"summary\",...} (\"retried\": the devices found only on a retry).\n"
    "While it runs, a progress line on standard error when that is a terminal. Ctrl-C\n"
    "ends the scan at once with what it found; a second Ctrl-C ends pollhost (exit\n"
    "status 130). A line is never let settle in a scan: a late reply is another device's\n"
    "by then, and reply matching discards it.\n"
    "\n"
    "Exit status: 0 the scan went through (also when no device answered, or after\n"
    "Ctrl-C); 1 a fault of the host (module not loadable, port not openable); 2 bad use.\n";

const char ReadSynopsis[] =
    "usage: pollhost [--module PATH] read --port ID=TARGET [--parameter] [--timeout MS]\n"
    "                [--flow none|rtscts|xonxoff] [--json] [--utc] [--trace[=text|hex]]\n"
    "                DEVICE CHANNEL [CHANNEL...]\n"
    "\n"
    "Reads channels of one device through the module and shows one line each, in the\n"
    "order given: instantaneous values (code 500; one read-values exchange serves them\n"
    "all) or, with --parameter, parameters (code 300; one read-parameter exchange each).\n";

const char WriteSynopsis[] =
    "usage: pollhost [--module PATH] write --port ID=TARGET [--readback on|off]\n"
    "                [--no-value-check] [--timeout MS] [--flow none|rtscts|xonxoff]\n"
    "                [--json] [--utc] [--trace[=text|hex]] DEVICE CHANNEL VALUE\n"
    "\n"
    "Writes VALUE to one parameter (code 300) of one device through the module and shows\n"
    "the value the instrument holds afterwards, read back by the module (unless\n"
    "--readback off). VALUE is checked as a channel table's write value is, before\n"
    "anything is sent: it must be a number the channel's width carries whole.\n";

// The example digits follow from the rule: the bytes of 01RD are 30, 31, 52 and 44 in hex; 30 XOR
// 31 is 01, with 52 it is 53, with 44 it is 17. Hence @01RD17, and @01RD18 as a wrong checksum.
const char SendSynopsis[] =
    "usage: pollhost send --port ID=TARGET [--as-is] [--timeout MS] [--settle MS]\n"
    "                [--reply-match command|exact|device|off] [--flow none|rtscts|xonxoff]\n"
    "                [--json] [--utc] [--trace[=text|hex]] FRAME\n"
    "\n"
    "Sends one frame on the line, without the module, and shows the reply: as text, as a\n"
    "hex dump with its ASCII beside, its checksum verdict (the module's rule: the XOR of\n"
    "the bytes between the first character and the checksum) and, for an RD or RE reply,\n"
    "its fields (the value block by address, the parameter's value). FRAME is \"@\", the\n"
    "device as two hex digits, the command letters and the payload: @01RD goes out as\n"
    "@01RD17 and CR, its checksum and CR added. With --as-is FRAME is sent exactly as\n"
    "given, nothing added, with the escapes \\r (CR), \\n (LF), \\\\ (a backslash) and\n"
    "\\xNN (any byte, two hex digits): '@01RD17\\r', or '@01RD18\\r' to see how an\n"
    "instrument takes a wrong checksum.\n";

const char SendFooter[] =
    "Every reply is shown as it came: reply matching is off unless --reply-match asks for\n"
    "it, since the frame sent may be any bytes.\n"
    "\n"
    "Exit status: 0 a reply came with a correct checksum; 3 no reply within the time-out,\n"
    "or one whose checksum is wrong (shown all the same); 1 a fault of the host (port not\n"
    "openable or failing); 2 bad use, also a bad escape or a FRAME not starting with @.\n";

const char ChecksumSynopsis[] =
    "usage: pollhost checksum TEXT\n"
    "\n"
    "Prints the two checksum digits of a frame's body: the XOR of its bytes as two\n"
    "upper-case hex digits. TEXT is the frame without its checksum and CR, with or\n"
    "without its leading @: 'pollhost checksum @01RD' prints 17.\n";

const char PortsSynopsis[] =
    "usage: pollhost ports\n"
    "\n"
    "Lists the serial ports of this machine, one a line, for --port: on Linux each serial\n"
    "device under /dev with its driver and the names /dev/serial/by-id gives it (a name\n"
    "that stays when the adapter is plugged in elsewhere); on Windows the COM ports the\n"
    "system lists. Nothing listed is opened. Exit status 0, also when there is none.\n";

// Shared by the footers of read and write, each of which puts a blank line and its own exit
// statuses after it. The width comes first because the module's channel number carries it: 2006 is
// width 2, address 006.
const char ChannelDigits[] =
    "CHANNEL: four digits, the first the value's width in bytes, the last three its\n"
    "address (000 to 999). Width 1: a byte, 0 to 255; 2: a signed word, -32767 to 32767;\n"
    "4: a packed float, which travels with 24 significant bits. 2006 is a signed word at\n"
    "address 6. A DEVICE outside 0 to 255 or a CHANNEL without four digits is passed on,\n"
    "and the module reports it.\n";

const char ReadExitStatus[] =
    "Exit status: 0 every read succeeded; 3 the module reported a failure of one or more\n"
    "(shown with the others); 1 a fault of the host (module not loadable, port not\n"
    "openable); 2 bad use.\n";

const char WriteExitStatus[] =
    "Exit status: 0 written (and read back); 3 the module reported a failure of the write\n"
    "or of its read-back; 1 a fault of the host (module not loadable, port not openable);\n"
    "2 bad use, also a VALUE its channel cannot carry (nothing is sent then).\n";

const char PortHelp[] =
    "the line to talk on (required): ID=sim is the embedded\n"
    "simulated instrument bank; ID=DEVICE[@BAUD[,FRAMING]] a\n"
    "serial device (default 9600 baud, 8N1); ID=tcp://HOST:PORT\n"
    "a device server's raw TCP port; ID=rfc2217://HOST:PORT\n"
    "[@BAUD[,FRAMING]] one that takes the line settings (RFC 2217)";

// A 32-bit integer argument; what the module makes of it is its own business.
int IntegerArgument(const std::string& name, const std::string& text) {
  // The bounds handed to the parser are those of int, so the cast below cannot lose anything. Only
  // the integer form is checked, not the meaning: device 300 passes here, in line with the help
  // text, while a value beyond 32 bits and a text that is no number get the same refusal.
  long long value = 0;
  if (ParseDecimalInteger(text, INT_MIN, INT_MAX, &value) != DecimalParse::Parsed) {
    throw HostFailure::BadUse(name + " " + QuotedInput(text) + " is not a 32-bit integer");
  }
  return static_cast<int>(value);
}

CLI::App* AddCommand(CLI::App& app, const char* name, const char* description,
                     const std::string& synopsis, const std::string& footer) {
  CLI::App* command = app.add_subcommand(name, description);
  ApplyConventions(*command, synopsis, footer);
  command->fallthrough();  // --module after the command is still pollhost's
  return command;
}

void AddLineOptions(CLI::App& command, LineOptions& line, int defaultTimeout,
                    int settleMilliseconds) {
  // The defaults are stored when the command is registered, before anything is parsed, so they
  // stand whenever the option is not given. Calling this after a parse would overwrite what the
  // user asked for.
  line.TimeoutMilliseconds = defaultTimeout;
  line.Wrapping.SettleMilliseconds = settleMilliseconds;
  // Copied by value into the --port callback, which runs during the parse, after this function has
  // returned and its locals are gone.
  const std::string name = command.get_name();
  // With trigger_on_parse the callback runs as each --port is read rather than once after the
  // parse. A second --port therefore finds PortGiven already set and is refused with both ports
  // named, instead of with the parser's general message about repeated options.
  command
      .add_option_function<std::string>(
          "--port",
          [&line, name](const std::string& text) {
            if (line.PortGiven) {
              throw HostFailure::BadUse(name + " talks on one port: --port " + InputName(text) +
                                        " after --port " + InputName(line.Port.Text));
            }
            // Assigning the parsed port replaces the whole of line.Port, Flow included, so the
            // flow is saved before and put back after. Whichever of --port and --flow is handled
            // first, the flow asked for survives.
            const FlowControl flow = line.Port.Flow;  // --flow may come first
            line.Port = ParsePortArgument(text);
            line.Port.Flow = flow;
            line.PortGiven = true;
          },
          PortHelp)
      ->type_name("ID=TARGET")
      ->trigger_on_parse();
  AddTimeoutOption(command, line.TimeoutMilliseconds, defaultTimeout);
  // The callback dereferences the result of ParseFlowControl without a test. That rests on the
  // OneOf check, which runs before the callback and lets only the three listed names through; a
  // name added to the list must also be one that ParseFlowControl knows.
  command
      .add_option_function<std::string>(
          "--flow", [&line](const std::string& text) { line.Port.Flow = *ParseFlowControl(text); },
          "flow control of a serial line (default none)")
      ->check(OneOf({"none", "rtscts", "xonxoff"}))
      ->type_name("none|rtscts|xonxoff");
  command.add_flag("--json", line.Json, "one JSON object per line instead of readable lines");
  command.add_flag("--utc", line.Utc, "readable times in UTC (default: local time)");
  // A flag that takes its form only as --trace=hex, so that it never swallows the
  // DEVICE after it (alone it reads "true").
  command
      .add_flag("--trace", line.TraceGiven,
                "every frame sent and received, on standard error: as text\n"
                "with escapes (the default), or every byte in hex (--trace=hex)")
      ->disable_flag_override(false)
      ->type_name("[=text|hex]");
}

// What every command checks and reads of its line once it was parsed.
void FinishLineOptions(const std::string& command, LineOptions& line) {
  if (!line.PortGiven) {
    throw HostFailure::BadUse(command + " needs --port (ID=sim, or ID=DEVICE for a serial line)");
  }
  // Copied only now because --timeout may come after --port on the command line. Doing it in the
  // --port callback could pick up the default instead of the time-out asked for.
  line.Port.ConnectTimeoutMilliseconds = line.TimeoutMilliseconds;
  // TraceGiven is empty without the flag, "true" for a bare --trace, and otherwise the text after
  // the equals sign. Anything but text or hex leaves Wrapping.Trace unset, which the test further
  // down takes as bad use: --trace=binary is refused with "binary" quoted.
  if (line.TraceGiven == "true" || line.TraceGiven == "text") line.Wrapping.Trace = TraceForm::Text;
  if (line.TraceGiven == "hex") line.Wrapping.Trace = TraceForm::Hex;
  if (!line.TraceGiven.empty() && !line.Wrapping.Trace) {
    throw HostFailure::BadUse("--trace: expected text or hex, not " + QuotedInput(line.TraceGiven));
  }
}

// Asks whether the option appeared, not what it holds. This is how a DEVICE of 0, a valid number,
// is told from one that was left out. The name must be registered on this command, as get_option
// throws for an unknown one.
bool Given(const CLI::App& command, const std::string& name) {
  return command.get_option(name)->count() > 0;
}

}  // namespace

std::vector<int> ParseDeviceList(const std::string& text) {
  // A set, so that overlapping items name a device once and the result comes out ascending
  // whatever the order typed: "7,1-3,2" gives 1, 2, 3, 7.
  std::set<int> devices;
  // Each refusal names the item it is about, quoted; the whole list can be long.
  auto number = [](const std::string& item) {
    long long value = 0;
    // A number outside the range gets its own message; a text that is no integer leaves the switch
    // and meets the general refusal below it. Every path returns a number from 0 to 255 or throws.
    switch (ParseDecimalInteger(item, 0, LargestDeviceNumber, &value)) {
      case DecimalParse::Parsed:
        return static_cast<int>(value);
      case DecimalParse::OutOfRange:
        throw HostFailure::BadUse("--devices: device " + QuotedInput(item) +
                                  " is outside 0 to 255");
      case DecimalParse::NotAnInteger:
        break;
    }
    throw HostFailure::BadUse(
        "--devices: expected device numbers and ranges such as 0-255 or 1-3,7, not " +
        QuotedInput(item));
  };
  std::size_t start = 0;
  while (true) {
    const std::size_t comma = text.find(',', start);
    // For the last item comma is npos, and substr then takes the rest of the text. An empty item,
    // as in "1,,3", is not skipped but goes to the number check like any other.
    const std::string item = text.substr(start, comma == std::string::npos ? comma : comma - start);
    // Searching from index 1 keeps a sign apart from a range: in "1-3" the dash is found at 1 and
    // splits the item, while "-5" counts as having no dash and goes to the number check whole.
    const std::size_t dash = item.find('-', 1);  // a leading '-' is a sign, refused as such
    // Without a dash this is substr(0, npos), the whole item, and the next line makes it a range
    // of one device.
    const int first = number(item.substr(0, dash));
    const int last = dash == std::string::npos ? first : number(item.substr(dash + 1));
    // Equal ends pass, so "7-7" is device 7 alone; "7-3" is refused rather than turned round or
    // taken as empty. The loop below therefore adds at least one device for each item, and a
    // returned list is never empty.
    if (last < first) {
      throw HostFailure::BadUse("--devices: range " + QuotedInput(item) + " runs backwards");
    }
    for (int device = first; device <= last; ++device) devices.insert(device);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return std::vector<int>(devices.begin(), devices.end());
}

CLI::App* AddScanCommand(CLI::App& app, ScanOptions& options) {
  CLI::App* scan = AddCommand(app, "scan", "ask every device number which devices answer",
                              ScanSynopsis, ScanFooter);
  // A late reply that missed its time-out is another device's, which reply matching
  // discards: settling would only add its time to every silent device number.
  AddLineOptions(*scan, options.Line, ScanTimeoutMilliseconds, 0);
  // The list replaces Devices as a whole. The default is not set here: Devices is left as it is
  // when the option is not given, and FinishScanOptions fills an empty list.
  scan->add_option_function<std::string>(
          "--devices",
          [&options](const std::string& text) { options.Devices = ParseDeviceList(text); },
          "the device numbers to ask: numbers and ranges, comma-separated\n"
          "(default 0-255)")
      ->type_name("LIST");
  // The WholeNumber check runs before the callback and keeps the count from 0 to MostScanRetries,
  // so the narrowing to int is harmless. The count is of further tries: 0 asks each device number
  // once.
  scan->add_option_function<std::string>(
          "--retries",
          [&options](const std::string& text) {
            options.Retries = static_cast<int>(WholeNumberOf(text));
          },
          "more tries for a device number that gave no value (default 1)")
      ->check(WholeNumber(0, MostScanRetries))
      ->type_name("N");
  return scan;
}

CLI::App* AddReadCommand(CLI::App& app, ReadOptions& options) {
  CLI::App* read = AddCommand(app, "read", "read value channels or parameters of one device",
                              ReadSynopsis, std::string(ChannelDigits) + "\n" + ReadExitStatus);
  AddLineOptions(*read, options.Line, OneShotTimeoutMilliseconds, DefaultSettleMilliseconds);
  read->add_flag("--parameter", options.Parameters,
                 "read parameters (code 300) instead of values (code 500)");
  // A name without dashes makes a positional argument, and positionals are filled in the order
  // they are added, so DEVICE has to be registered before CHANNEL. Neither is marked required;
  // FinishReadOptions checks for them and words the refusal.
  read->add_option_function<std::string>(
      "DEVICE",
      [&options](const std::string& text) { options.Device = IntegerArgument("DEVICE", text); },
      "the instrument's device number (0 to 255)");
  // Taking a vector lets CHANNEL collect all the remaining positionals: "read --port 1=sim 1 1005
  // 1006" gives device 1 and channels 1005 and 1006. Order and repeats are kept, since the values
  // are shown in the order given.
  read->add_option_function<std::vector<std::string>>(
      "CHANNEL",
      [&options](const std::vector<std::string>& texts) {
        for (const std::string& text : texts) {
          options.Channels.push_back(IntegerArgument("CHANNEL", text));
        }
      },
      "the channels to read, four digits each");
  return read;
}

CLI::App* AddWriteCommand(CLI::App& app, WriteOptions& options) {
  CLI::App* write = AddCommand(app, "write", "write one parameter of one device and read it back",
                               WriteSynopsis, std::string(ChannelDigits) + "\n" + WriteExitStatus);
  AddLineOptions(*write, options.Line, OneShotTimeoutMilliseconds, DefaultSettleMilliseconds);
  // Comparing with "on" alone is enough because OneOf has already refused everything but on and
  // off; without that check a misspelt value would quietly turn the read-back off.
  write
      ->add_option_function<std::string>(
          "--readback", [&options](const std::string& text) { options.ReadBack = text == "on"; },
          "read the parameter back after writing it (default on)")
      ->check(OneOf({"on", "off"}))
      ->type_name("on|off");
  // The flag is negative and the field positive, so a callback clears CheckValue instead of
  // binding the flag to it.
  write->add_flag_callback(
      "--no-value-check", [&options] { options.CheckValue = false; },
      "pass VALUE to the module as written, even where its channel's\n"
      "width would cut it");
  // DEVICE, CHANNEL and VALUE are told apart by position alone, so these three registrations must
  // stay in this order.
  write->add_option_function<std::string>(
      "DEVICE",
      [&options](const std::string& text) { options.Device = IntegerArgument("DEVICE", text); },
      "the instrument's device number (0 to 255)");
  write->add_option_function<std::string>(
      "CHANNEL",
      [&options](const std::string& text) { options.Channel = IntegerArgument("CHANNEL", text); },
      "the parameter's channel, four digits");
  write->add_option("VALUE", options.Value, "the value to write, a decimal number");
  return write;
}

CLI::App* AddSendCommand(CLI::App& app, SendOptions& options) {
  CLI::App* send = AddCommand(app, "send", "send one frame and show the reply, without the module",
                              SendSynopsis, SendFooter);
  AddLineOptions(*send, options.Line, OneShotTimeoutMilliseconds, DefaultSettleMilliseconds);
  // Set after AddLineOptions and before the parse, so that a reply is shown whatever it holds
  // unless --reply-match is given. This value and the "off" passed on the next line name the same
  // default and have to change together.
  options.Line.Wrapping.Matching = ReplyMatch::Off;
  AddReplyMatchOption(*send, options.Line.Wrapping.Matching, "off");
  // Binds --settle to the field that AddLineOptions has just filled, so the default stands when
  // the option is absent. Of the commands here only send offers it.
  AddSettleOption(*send, options.Line.Wrapping.SettleMilliseconds);
  send->add_flag("--as-is", options.AsIs,
                 "send FRAME as given, its escapes read, no checksum or CR\n"
                 "added");
  send->add_option("FRAME", options.Frame, "the frame, @ first (see above)");
  return send;
}

CLI::App* AddChecksumCommand(CLI::App& app, std::string& text) {
  CLI::App* checksum =
      AddCommand(app, "checksum", "print the checksum digits of a frame", ChecksumSynopsis, "");
  checksum->add_option("TEXT", text, "the frame without its checksum and CR");
  return checksum;
}

CLI::App* AddPortsCommand(CLI::App& app) {
  return AddCommand(app, "ports", "list the serial ports of this machine", PortsSynopsis, "");
}

void FinishScanOptions(ScanOptions& options) {
  FinishLineOptions("scan", options.Line);
  // An empty list can only mean that --devices was not given, because ParseDeviceList returns at
  // least one number or throws. The default goes through the same parser as a typed list.
  if (options.Devices.empty()) options.Devices = ParseDeviceList("0-255");
}

void FinishReadOptions(const CLI::App& read, ReadOptions& options) {
  FinishLineOptions("read", options.Line);
  // The port is checked first, so a bare "read" complains about --port before it mentions DEVICE
  // or CHANNEL.
  if (!Given(read, "DEVICE") || options.Channels.empty()) {
    throw HostFailure::BadUse("read needs DEVICE and at least one CHANNEL");
  }
}

void FinishWriteOptions(const CLI::App& write, WriteOptions& options) {
  FinishLineOptions("write", options.Line);
  // Only presence is checked. Whether VALUE fits its channel's width is not decided at this point;
  // CheckValue merely carries the user's choice onward.
  if (!Given(write, "DEVICE") || !Given(write, "CHANNEL") || !Given(write, "VALUE")) {
    throw HostFailure::BadUse("write needs DEVICE, CHANNEL and VALUE");
  }
}

void FinishSendOptions(const CLI::App& send, SendOptions& options) {
  FinishLineOptions("send", options.Line);
  if (!Given(send, "FRAME")) throw HostFailure::BadUse("send needs a FRAME, such as @01RD");
  // The settle time is judged against the time-out, and the two options may come in either order,
  // so this has to wait until both have been parsed. An empty string means there is no problem;
  // otherwise the text becomes the refusal.
  const std::string settleProblem =
      SettleProblem(options.Line.Wrapping.SettleMilliseconds, options.Line.TimeoutMilliseconds);
  if (!settleProblem.empty()) throw HostFailure::BadUse("send: " + settleProblem);
}

void FinishChecksumOptions(const CLI::App& checksum) {
  if (!Given(checksum, "TEXT")) throw HostFailure::BadUse("checksum needs the TEXT, such as @01RD");
}
