#include "sim/sim_options.h"

#include <cstdlib>

#include "common/decimal_integer.h"
#include "sim/serial_line.h"

namespace sim {
namespace {

constexpr long LongestDelayMilliseconds = 600000;  // ten minutes

// A decimal number without sign in [0, largest].
bool ParseCount(const std::string& text, unsigned long largest, unsigned long* value) {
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
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  if (text.empty() || *end != '\0' || !(value >= 0 && value <= 1)) return false;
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
      *error = "baud '" + argument.substr(at + 1) + "' is not one of " + SupportedBauds();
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
      *error = "fault list '" + list + "' has an empty item";
      return false;
    }
    const size_t equals = item.find('=');
    const std::string kind = item.substr(0, equals);
    const std::string value = equals == std::string::npos ? "" : item.substr(equals + 1);
    if (equals == std::string::npos) {
      *error = "fault '" + item + "' has no value (expected KIND=VALUE)";
      return false;
    }
    if (kind == "late") {
      unsigned long milliseconds;
      if (!ParseCount(value, LongestDelayMilliseconds, &milliseconds)) {
        *error = "late=" + value + ": expected a delay in milliseconds, 0 to 600000";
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
      *error = "unknown fault '" + kind +
               "' (expected checksum, silence, garbage, lowercase, truncate, late or "
               "lateshare)";
      return false;
    }
    if (!ParseShare(value, share)) {
      *error = kind + "=" + value + ": expected a share from 0 to 1";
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

bool ParseSimOptions(int argc, const char* const* argv, SimOptions* options, std::string* error) {
  bool pty = false, device = false;
  for (int i = 0; i < argc; ++i) {
    std::string option = argv[i];
    std::string value;
    bool hasValue = false;
    const size_t equals = option.find('=');
    if (option.rfind("--", 0) == 0 && equals != std::string::npos) {
      value = option.substr(equals + 1);
      option = option.substr(0, equals);
      hasValue = true;
    }
    const bool takesValue =
        option == "--device" || option == "--config" || option == "--seed" || option == "--fault";
    if (takesValue && !hasValue) {
      if (i + 1 >= argc) {
        *error = option + " needs a value";
        return false;
      }
      value = argv[++i];
    } else if (!takesValue && hasValue) {
      *error = option + " takes no value";
      return false;
    }

    if (option == "--help" || option == "-h") {
      options->ShowHelp = true;
    } else if (option == "--pty") {
      pty = true;
    } else if (option == "--device") {
      device = true;
      if (!ParseDeviceArgument(value, options, error)) return false;
    } else if (option == "--config") {
      if (value.empty()) {
        *error = "--config needs a file";
        return false;
      }
      options->ConfigPath = value;
    } else if (option == "--static") {
      options->IsStatic = true;
    } else if (option == "--seed") {
      unsigned long seed;
      if (!ParseCount(value, 4294967295UL, &seed)) {
        *error = "--seed " + value + ": expected a number from 0 to 4294967295";
        return false;
      }
      options->Seed = static_cast<std::uint32_t>(seed);
    } else if (option == "--fault") {
      if (!ParseFaultList(value, &options->Faults, error)) return false;
    } else {
      *error = "unknown argument '" + std::string(argv[i]) + "'";
      return false;
    }
  }
  if (pty && device) {
    *error = "--pty and --device exclude each other";
    return false;
  }
  options->ServePty = !device;
  return true;
}

std::string UsageText() {
  return "usage: instrument-sim [--pty | --device PATH[@BAUD]] [--config FILE] [--static]\n"
         "                      [--seed N] [--fault KIND=VALUE,...]\n"
         "       instrument-sim --help\n";
}

std::string HelpText() {
  return UsageText() +
         R"(
Simulated serial instruments answering ASCII frames ("@", device as two hex digits,
command letters, hex payload, XOR checksum, CR): RD reads a device's value block, RE
reads a parameter, W1/W2/W4 write a parameter. Frames with a bad checksum, frames it does
not understand and frames for a device or parameter it does not have get no answer.

Options:
  --pty              serve a new pseudo-terminal (the default); the first line of standard
                     output is "serving on /dev/pts/N"
  --device PATH[@BAUD]
                     serve a serial line, raw 8N1, BAUD 9600 unless given (1200 to 230400)
  --config FILE      instruments from FILE instead of the built-in ones (format below)
  --static           values stay at their base value instead of moving over time
  --seed N           seed of the fault generator (default 1): the same seed, the same faults
  --fault LIST       make a share of replies faulty; LIST is comma-separated KIND=VALUE:
                       checksum=P   wrong checksum        silence=P    no answer
                       garbage=P    random printable bytes, then CR
                       lowercase=P  hex digits and checksum in lower case
                       truncate=P   cut short, without CR
                       late=MS      answer a share of frames only after MS milliseconds
                       lateshare=P  that share (default 0.25)
                     P is a share from 0 to 1; the shares of the five kinds add up to 1 at
                     most. No faulty reply carries a valid checksum.
  --help             this text

It serves until SIGINT or SIGTERM (exit status 0) or until standard input, when it is a
pipe or a terminal, is closed. Bad use exits with status 2, a line that cannot be opened
or served with status 1.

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
their width. A write to an address without a parameter but where a value channel starts
sets that channel to the written value.

Built-in instruments:
  device 1 last 40   value 1005 ramp 0 250 25, 2006 wave 300 50 10, 4010 wave 21.5 2.5 30;
                     param 1010 = 200, 2020 = 300, 4030 = 12.5
  device 2 last 20   value 1005 ramp 100 100 20, 2007 wave -120 30 15,
                     4012 wave 0.75 0.25 20; param 2020 = 50
  device 3 last 12   value 2006 fixed 1234
)";
}

}  // namespace sim
