#include "sim/sim_options.h"

#include "common/command_line_conventions.h"
#include "common/decimal_integer.h"
#include "common/decimal_number.h"
#include "common/quoted_input.h"
#include "sim/serial_line.h"

namespace sim {
namespace {

// The error text for "late" and the cast to int both rely on this bound; the text repeats the
// number.
constexpr long LongestDelayMilliseconds = 600000;  // ten minutes

// A decimal number without sign in [0, largest].
bool ParseCount(const std::string& text, unsigned long largest, unsigned long* value) {
  // An empty text passes this test, as it holds no wrong character, and is left to
  // ParseDecimalInteger.
  if (text.find_first_not_of("0123456789") != std::string::npos) return false;  // no sign
  long long parsed = 0;
  if (ParseDecimalInteger(text, 0, static_cast<long long>(largest), &parsed) !=
      DecimalParse::Parsed) {
    return false;
  }
  *value = static_cast<unsigned long>(parsed);
  return true;
}

bool ParseShare(const std::string& text, double* share) {
  double value = 0;
  if (!ParseDecimalNumber(text, &value) || !(value >= 0 && value <= 1)) return false;
  *share = value;
  return true;
}

bool ParseDeviceArgument(const std::string& argument, SimOptions* options, std::string* error) {
  const size_t at = argument.rfind('@');
  options->DevicePath = argument.substr(0, at);
  if (at != std::string::npos) {
    unsigned long baud;
    if (!ParseCount(argument.substr(at + 1), 10000000, &baud) ||
        !IsSupportedBaud(static_cast<int>(baud))) {
      *error =
          "baud " + QuotedInput(argument.substr(at + 1)) + " is not one of " + SupportedBauds();
      return false;
    }
    options->Baud = static_cast<int>(baud);
  }
  if (options->DevicePath.empty()) {
    *error = "--device needs a path";
    return false;
  }
  return true;
}

}  // namespace

bool ParseFaultList(const std::string& list, FaultRates* rates, std::string* error) {
  size_t start = 0;
  while (start <= list.size()) {
    const size_t comma = list.find(',', start);
    const std::string item =
        list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    start = comma == std::string::npos ? list.size() + 1 : comma + 1;
    if (item.empty()) {
      *error = "fault list " + QuotedInput(list) + " has an empty item";
      return false;
    }
    const size_t equals = item.find('=');
    const std::string kind = item.substr(0, equals);
    const std::string value = equals == std::string::npos ? "" : item.substr(equals + 1);
    if (equals == std::string::npos) {
      *error = "fault " + QuotedInput(item) + " has no value (expected KIND=VALUE)";
      return false;
    }
    if (kind == "late") {
      unsigned long milliseconds;
      if (!ParseCount(value, LongestDelayMilliseconds, &milliseconds)) {
        *error = QuotedInput(item) + ": expected a delay in milliseconds, 0 to 600000";
        return false;
      }
      rates->LateMilliseconds = static_cast<int>(milliseconds);
      continue;
    }
    double* share = kind == "checksum"    ? &rates->Checksum
                    : kind == "silence"   ? &rates->Silence
                    : kind == "garbage"   ? &rates->Garbage
                    : kind == "lowercase" ? &rates->Lowercase
                    : kind == "truncate"  ? &rates->Truncate
                    : kind == "lateshare" ? &rates->Late
                                          : nullptr;
    if (share == nullptr) {
      *error = "unknown fault " + QuotedInput(kind) +
               " (expected checksum, silence, garbage, lowercase, truncate, late or "
               "lateshare)";
      return false;
    }
    if (!ParseShare(value, share)) {
      *error = QuotedInput(item) + ": expected a share from 0 to 1";
      return false;
    }
  }
  const double total =
      rates->Checksum + rates->Silence + rates->Garbage + rates->Lowercase + rates->Truncate;
  if (total > 1 + 1e-9) {
    *error = "the fault shares add up to more than 1";
    return false;
  }
  return true;
}

namespace {

const char Synopsis[] =
    "usage: instrument-sim [--pty [--link PATH] | --device PATH[@BAUD] | --tcp [HOST:]PORT]\n"
    "                      [--config FILE] [--static]\n"
    "                      [--seed N] [--fault KIND=VALUE,...]\n"
    "       instrument-sim --help | --version\n"
    "\n"
    "Simulated serial instruments answering ASCII frames (\"@\", device as two hex digits,\n"
    "command letters, hex payload, XOR checksum, CR): RD reads a device's value block, RE\n"
    "reads a parameter, W1/W2/W4 write a parameter. Frames with a bad checksum, frames it\n"
    "does not understand and frames for a device or parameter it does not have get no\n"
    "answer.\n";

// The built-in instruments listed at the end are a copy of what BuiltInInstruments() creates, and
// the two have to be kept equal by hand.
const char Footer[] = R"(Faults (--fault LIST, comma-separated KIND=VALUE):
  checksum=P   wrong checksum        silence=P    no answer
  garbage=P    random printable bytes, then CR
  lowercase=P  hex digits and checksum in lower case
  truncate=P   cut short, without CR
  late=MS      answer a share of frames only after MS milliseconds
  lateshare=P  that share (default 0.25)
P is a share from 0 to 1; the shares of the five kinds add up to 1 at most. No faulty
reply carries a valid checksum. --fault may be given more than once.

It serves until SIGINT or SIGTERM (exit status 0) or until standard input, when it is a
pipe or a terminal, is closed. Exit status 2: bad use (arguments, config file); 1: a line
that cannot be opened or served.

Config file: one statement per line, "#" starts a comment:
  device DEVICE last ADDRESS           device 0..255, value block from address 5 to ADDRESS
  value DEVICE CHANNEL fixed VALUE
  value DEVICE CHANNEL ramp START RISE PERIOD
                                       rises from START by RISE over PERIOD seconds, again
  value DEVICE CHANNEL wave BASE AMPLITUDE PERIOD
                                       sine wave around BASE, PERIOD seconds long
  param DEVICE CHANNEL VALUE           a parameter at the channel's address
A CHANNEL is a width digit (1 byte, 2 signed word, 4 packed float) and a three-digit
address: 2006 is a signed word at address 6. Declare a device before its values and
parameters; value channels lie inside the block without overlapping; values must fit
their width (a packed float is 0 or of magnitude from 2^-64 to below 2^63). A write to
an address without a parameter but where a value channel starts sets that channel to
the written value. A line holds at most 64 KiB, the file at most 16 MiB.

Built-in instruments:
  device 1 last 40   value 1005 ramp 0 250 25, 2006 wave 300 50 10, 4010 wave 21.5 2.5 30;
                     param 1010 = 200, 2020 = 300, 4030 = 12.5
  device 2 last 20   value 1005 ramp 100 100 20, 2007 wave -120 30 15,
                     4012 wave 0.75 0.25 20; param 2020 = 50
  device 3 last 12   value 2006 fixed 1234
)";

// What the command line holds besides the options record: the switches whose meaning
// depends on each other, read once every argument is in.
struct SimArguments {
  bool Pty = false;
  std::string Device;
  std::string Tcp;
};

void AddSimOptions(CLI::App& app, SimOptions& options, SimArguments& given) {
  app.add_flag("--pty", given.Pty,
               "serve a new pseudo-terminal (the default); the first line of\n"
               "standard output is \"serving on /dev/pts/N\"");
  app.add_option("--link", options.LinkPath,
                 "with --pty: keep a symbolic link PATH to the pty while\n"
                 "serving (replacing an earlier link there, removed at the\n"
                 "end), so that a host finds a restarted simulator under\n"
                 "the same name")
      ->type_name("PATH");
  app.add_option("--tcp", given.Tcp,
                 "serve on TCP instead, one connection at a time (a raw\n"
                 "byte stream, as a serial device server gives it); HOST\n"
                 "127.0.0.1 unless given, PORT 0 picks a free one; the\n"
                 "first line of standard output is\n"
                 "\"serving on tcp://HOST:PORT\"")
      ->type_name("[HOST:]PORT");
  app.add_option("--device", given.Device,
                 "serve a serial line, raw 8N1, BAUD 9600 unless given\n"
                 "(1200 to 230400)")
      ->type_name("PATH[@BAUD]");
  app.add_option("--config", options.ConfigPath,
                 "instruments from FILE (format below) instead of the\n"
                 "built-in ones")
      ->type_name("FILE");
  app.add_flag("--static", options.IsStatic,
               "values stay at their base value instead of moving over time");
  app.add_option_function<std::string>(
         "--seed",
         [&options](const std::string& text) {
           options.Seed = static_cast<std::uint32_t>(WholeNumberOf(text));
         },
         "seed of the fault generator (default 1): the same\n"
         "seed, the same faults")
      ->check(WholeNumber(0, 4294967295LL))
      ->type_name("N");
  // Each --fault adds to the ones before it, so it is taken as it comes.
  app.add_option_function<std::string>(
         "--fault",
         [&options](const std::string& list) {
           std::string error;
           if (!ParseFaultList(list, &options.Faults, &error)) throw CLI::ValidationError(error);
         },
         "make a share of replies faulty (kinds below)")
      ->type_name("LIST")
      ->trigger_on_parse();
  app.add_flag("--version", options.ShowVersion, "instrument-sim's version");
}

}  // namespace

bool ParseSimOptions(int argc, const char* const* argv, SimOptions* options, std::string* error) {
  CLI::App app("", "instrument-sim");
  ApplyConventions(app, Synopsis, Footer);
  SimArguments given;
  AddSimOptions(app, *options, given);
  // CLI11 takes the arguments last first.
  std::vector<std::string> reversed;
  for (int i = argc - 1; i >= 0; --i) reversed.push_back(argv[i]);
  try {
    app.parse(reversed);
  } catch (const CLI::CallForHelp&) {
    options->ShowHelp = true;
    return true;
  } catch (const CLI::ParseError& failure) {
    *error = ReasonOf(failure);
    return false;
  }
  *error = LeftoverReason(app);
  if (!error->empty()) return false;
  const int lines =
      (given.Pty ? 1 : 0) + (app.count("--device") > 0 ? 1 : 0) + (app.count("--tcp") > 0 ? 1 : 0);
  if (lines > 1) {
    *error = "--pty, --device and --tcp exclude each other";
    return false;
  }
  if (app.count("--link") > 0 && lines == 1 && !given.Pty) {
    *error = "--link goes with --pty only";
    return false;
  }
  if (app.count("--link") > 0 && options->LinkPath.empty()) {
    *error = "--link needs a path";
    return false;
  }
  if (app.count("--tcp") > 0) {
    if (given.Tcp.empty()) {
      *error = "--tcp needs [HOST:]PORT";
      return false;
    }
    options->TcpAddress = given.Tcp;
  }
  if (app.count("--device") > 0 && !ParseDeviceArgument(given.Device, options, error)) {
    return false;
  }
  options->ServePty = app.count("--device") == 0 && app.count("--tcp") == 0;
  return true;
}

// Builds an app that never parses anything; options and given exist only because the declarations
// need fields to refer to.
std::string HelpText() {
  CLI::App app("", "instrument-sim");
  ApplyConventions(app, Synopsis, Footer);
  SimOptions options;
  SimArguments given;
  AddSimOptions(app, options, given);
  return app.help();
}

}  // namespace sim
