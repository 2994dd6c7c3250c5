/*
 * Turns the text of a config into a list of instruments, or into one message about the first
 * problem met. ParseInstrumentConfig cuts the text into lines and feeds them in order to one
 * ConfigParser, whose ParseLine splits each into words and hands them to the method for that
 * statement. Those methods share the map of devices declared so far, so a device must be declared
 * before lines that refer to it. Finish runs last and copies the devices out, which leaves the
 * caller's list untouched when a line is refused.
 */
#include "sim/instrument_config.h"

#include <cmath>
#include <cstdlib>
#include <map>
#include <sstream>

#include "common/bounded_text.h"
#include "common/decimal_number.h"
#include "common/quoted_input.h"
#include "sim/wire_codec.h"

namespace sim {
namespace {

// Exclusive limit: CheckRange compares with "<", so 2^63 itself is refused.
constexpr double LargestFloatMagnitude = 9223372036854775808.0;  // 2^63

// Pairs the instrument handed to the caller with the line numbers that messages about duplicates
// need. Finish copies only Device, so the line numbers end with the parser.
struct DeclaredDevice {
  Instrument Device;
  int Line = 0;
  std::map<int, int> ParameterLines;  // by address
};

class ConfigParser {
 public:
  explicit ConfigParser(const std::string& sourceName) : sourceName_(InputName(sourceName)) {}

  bool ParseLine(const std::string& line, int lineNumber);
  bool Finish(std::vector<Instrument>* instruments);
  const std::string& Error() const { return error_; }

 private:
  bool Fail(const std::string& message);
  bool ParseDevice(const std::vector<std::string>& words);
  bool ParseValue(const std::vector<std::string>& words);
  bool ParseParameter(const std::vector<std::string>& words);
  // On success `device` points into devices_. Map nodes stay in place when others are inserted and
  // nothing here erases one, so the pointer holds while the statement is parsed.
  bool FindDevice(const std::string& word, DeclaredDevice** device);
  bool ParseChannel(const std::string& word, ChannelAddress* place);
  bool ParseNumber(const std::string& word, double* number);
  bool CheckRange(int width, int channelNumber, double lowest, double highest, double atRest);

  std::string sourceName_;  // as messages show it
  int line_ = 0;
  std::string error_;
  // The ordering of the map also sets the order of the result: ascending device number, not order
  // of declaration.
  std::map<int, DeclaredDevice> devices_;  // by device number
};

// Digits only, no sign, at most nine of them.
bool ParseDigits(const std::string& word, int* value) {
  // Nine digits give at most 999999999, which fits a 32-bit int, so the sum below cannot overflow.
  // Leading zeros are accepted: "007" gives 7.
  if (word.empty() || word.size() > 9) return false;
  int result = 0;
  for (char c : word) {
    if (c < '0' || c > '9') return false;
    result = result * 10 + (c - '0');
  }
  *value = result;
  return true;
}

// Default stream formatting keeps six significant digits, so 1e19 shows as "1e+19". Only messages
// use this text.
std::string FormatNumber(double value) {
  std::ostringstream text;
  text << value;
  return text.str();
}

// The limits spelled out here repeat those tested in CheckRange; change both together. Width 4
// takes the default branch, the one width left after ParseChannel.
const char* WidthName(int width) {
  switch (width) {
    case 1:
      return "a byte (0 to 255)";
    case 2:
      return "a signed word (-32767 to 32767)";
    default:
      return "a packed float (0, or a magnitude from 2^-64 to below 2^63)";
  }
}

// Returns false in every case, so a caller can record the message and leave with one `return
// Fail(...)`. The line named is the one ParseLine stored last.
bool ConfigParser::Fail(const std::string& message) {
  error_ = sourceName_ + ":" + std::to_string(line_) + ": " + message;
  return false;
}

bool ConfigParser::ParseLine(const std::string& line, int lineNumber) {
  line_ = lineNumber;
  // Measured before the comment is cut off, so an overlong line is refused even if it is all
  // comment.
  if (line.size() > LongestInputLine) return Fail(LineTooLongProblem());
  // Without a "#", find returns npos and substr takes the whole line. A "#" inside a word cuts
  // there too: "40#x" leaves "40".
  std::istringstream stream(line.substr(0, line.find('#')));
  std::vector<std::string> words;
  for (std::string word; stream >> word;) words.push_back(word);
  if (words.empty()) return true;
  if (words[0] == "device") return ParseDevice(words);
  if (words[0] == "value") return ParseValue(words);
  if (words[0] == "param") return ParseParameter(words);
  return Fail("unknown statement " + QuotedInput(words[0]) + " (expected device, value or param)");
}

bool ConfigParser::ParseDevice(const std::vector<std::string>& words) {
  // The count is tested first, so words[2] and words[3] exist wherever they are read.
  if (words.size() != 4 || words[2] != "last") {
    return Fail("expected 'device DEVICE last ADDRESS'");
  }
  int number, last;
  // `number` is set only when ParseDigits succeeds; the short-circuit keeps it from being read
  // otherwise.
  if (!ParseDigits(words[1], &number) || number > LargestDeviceNumber) {
    return Fail("device number " + QuotedInput(words[1]) + " is not 0 to 255");
  }
  if (!ParseDigits(words[3], &last) || last < FirstBlockAddress || last > LargestAddress) {
    return Fail("last address " + QuotedInput(words[3]) + " is not 5 to 999");
  }
  // Looked up with find because operator[] would create the entry and hide whether the device was
  // there before.
  const auto known = devices_.find(number);
  if (known != devices_.end()) {
    return Fail("device " + words[1] + " is already declared on line " +
                std::to_string(known->second.Line));
  }
  DeclaredDevice& device = devices_[number];
  device.Device.DeviceNumber = number;
  device.Device.LastAddress = last;
  device.Line = line_;
  return true;
}

bool ConfigParser::FindDevice(const std::string& word, DeclaredDevice** device) {
  int number;
  if (!ParseDigits(word, &number) || number > LargestDeviceNumber) {
    return Fail("device number " + QuotedInput(word) + " is not 0 to 255");
  }
  const auto known = devices_.find(number);
  if (known == devices_.end()) {
    return Fail("device " + word + " is not declared (a 'device' line comes first)");
  }
  *device = &known->second;
  return true;
}

bool ConfigParser::ParseChannel(const std::string& word, ChannelAddress* place) {
  int number;
  // The length test comes first because ParseDigits alone would take one to nine digits, while a
  // channel needs exactly four.
  const auto split = word.size() == 4 && ParseDigits(word, &number)
                         ? SplitChannelNumber(number)
                         : std::optional<ChannelAddress>();
  if (!split) {
    return Fail("channel " + QuotedInput(word) +
                " is not a width digit (1, 2 or 4) followed by a three-digit address");
  }
  *place = *split;
  return true;
}

bool ConfigParser::ParseNumber(const std::string& word, double* number) {
  if (!ParseDecimalNumber(word, number)) return Fail(QuotedInput(word) + " is not a number");
  return true;
}

// A packed float smaller than 2^-64 travels as 0 (its exponent has six bits), which the
// host's table check refuses to write too; a channel whose named values (its ends and
// the value it rests at) would do so is refused. A wave or ramp passing near 0 on its way
// still sends those moments as 0: that is the format's precision, not a wrong value.
bool TravelsAsItself(double value) { return value == 0 || QuantizeToWidth(4, value) != 0; }

bool ConfigParser::CheckRange(int width, int channelNumber, double lowest, double highest,
                              double atRest) {
  // `atRest` matters only for floats: a wave of amplitude 1 around 1e-30 has ends -1 and 1, which
  // pass, yet its base would travel as 0.
  const bool fits = width == 1   ? lowest >= 0 && highest <= 255
                    : width == 2 ? lowest >= -32767 && highest <= 32767
                                 : std::fabs(lowest) < LargestFloatMagnitude &&
                                       std::fabs(highest) < LargestFloatMagnitude &&
                                       TravelsAsItself(lowest) && TravelsAsItself(highest) &&
                                       TravelsAsItself(atRest);
  if (fits) return true;
  // Equal ends print as a single value, which covers parameters and fixed values; a ramp 200 100
  // prints "values 200 to 300".
  const std::string values =
      lowest == highest ? "value " + FormatNumber(lowest)
                        : "values " + FormatNumber(lowest) + " to " + FormatNumber(highest);
  return Fail(values + " of channel " + std::to_string(channelNumber) + " do not fit " +
              WidthName(width));
}

// Checks run from syntax to placement to range, and the first failure picks the message. The
// channel joins the device only after all have passed, so a refused line adds nothing.
bool ConfigParser::ParseValue(const std::vector<std::string>& words) {
  if (words.size() < 5) {
    return Fail("expected 'value DEVICE CHANNEL fixed|ramp|wave NUMBERS'");
  }
  DeclaredDevice* device;
  ChannelAddress place;
  if (!FindDevice(words[1], &device) || !ParseChannel(words[2], &place)) return false;
  // Rebuilds the four-digit form from its parts: width 2 at address 6 gives 2006.
  const int channelNumber = place.Width * 1000 + place.Address;

  ValueModel model;
  size_t numbers;
  const std::string& shape = words[3];
  if (shape == "fixed") {
    model.Shape = ValueShape::Fixed;
    numbers = 1;
  } else if (shape == "ramp") {
    model.Shape = ValueShape::Ramp;
    numbers = 3;
  } else if (shape == "wave") {
    model.Shape = ValueShape::Wave;
    numbers = 3;
  } else {
    return Fail("unknown model " + QuotedInput(shape) + " (expected fixed, ramp or wave)");
  }
  if (words.size() != 4 + numbers) {
    return Fail(shape == "fixed" ? std::string("'fixed' takes one number: VALUE")
                : shape == "ramp"
                    ? std::string("'ramp' takes three numbers: START RISE PERIOD")
                    : std::string("'wave' takes three numbers: BASE AMPLITUDE PERIOD"));
  }
  // For a fixed value only the first entry is overwritten, so its model gets span 0 and period 1.
  double values[3] = {0, 0, 1};
  for (size_t i = 0; i < numbers; ++i) {
    if (!ParseNumber(words[4 + i], &values[i])) return false;
  }
  model.Base = values[0];
  model.Span = values[1];
  model.PeriodSeconds = values[2];
  // Written as a negation so that a NaN would be refused as well. words[6] exists here because
  // both moving shapes need seven words.
  if (model.Shape != ValueShape::Fixed && !(model.PeriodSeconds > 0)) {
    return Fail("period " + QuotedInput(words[6]) + " is not above 0 seconds");
  }

  Instrument& instrument = device->Device;
  if (place.Address < FirstBlockAddress) {
    return Fail("channel " + words[2] + " lies before address 5, where the value block starts");
  }
  // The last byte the channel covers: 4038 covers 38 to 41 and so does not fit a block ending at
  // 40.
  const int lastAddress = place.Address + place.Width - 1;
  if (lastAddress > instrument.LastAddress) {
    return Fail("channel " + words[2] + " runs past the last address " +
                std::to_string(instrument.LastAddress) + " of device " + words[1]);
  }
  for (const ValueChannel& other : instrument.Channels) {
    // Dereferenced without a test because Channels receives only numbers rebuilt from a successful
    // split.
    const ChannelAddress otherPlace = *SplitChannelNumber(other.ChannelNumber);
    // Two closed ranges meet when each starts no later than the other ends. Channel 2006 covers 6
    // to 7 and 1007 covers 7 to 7: 7 <= 7 and 6 <= 7, so they overlap.
    if (place.Address <= otherPlace.Address + otherPlace.Width - 1 &&
        otherPlace.Address <= lastAddress) {
      return Fail("channel " + words[2] + " overlaps channel " +
                  std::to_string(other.ChannelNumber) + " of device " + words[1]);
    }
  }
  if (!CheckRange(place.Width, channelNumber, LowestValue(model), HighestValue(model),
                  model.Base)) {
    return false;
  }
  ValueChannel channel;
  channel.ChannelNumber = channelNumber;
  channel.Model = model;
  instrument.Channels.push_back(channel);
  return true;
}

// Unlike ParseValue, this does not compare the address with the block, so a parameter may lie at
// address 0 or past the device's last address.
bool ConfigParser::ParseParameter(const std::vector<std::string>& words) {
  if (words.size() != 4) return Fail("expected 'param DEVICE CHANNEL VALUE'");
  DeclaredDevice* device;
  ChannelAddress place;
  double value;
  if (!FindDevice(words[1], &device) || !ParseChannel(words[2], &place) ||
      !ParseNumber(words[3], &value)) {
    return false;
  }
  const int channelNumber = place.Width * 1000 + place.Address;
  // Keyed by address alone, so 2020 and 4020 collide at address 20 although their widths differ.
  const auto known = device->ParameterLines.find(place.Address);
  if (known != device->ParameterLines.end()) {
    return Fail("device " + words[1] + " already has a parameter at address " +
                std::to_string(place.Address) + " (line " + std::to_string(known->second) + ")");
  }
  // A parameter does not move, so its one value serves as both ends and as the resting value.
  if (!CheckRange(place.Width, channelNumber, value, value, value)) return false;
  device->ParameterLines[place.Address] = line_;
  device->Device.Parameters[place.Address] = Parameter{channelNumber, value};
  return true;
}

bool ConfigParser::Finish(std::vector<Instrument>* instruments) {
  // Sets the message directly instead of through Fail, since the problem belongs to no single
  // line.
  if (devices_.empty()) {
    error_ = sourceName_ + ": declares no device";
    return false;
  }
  instruments->clear();
  for (const auto& entry : devices_) instruments->push_back(entry.second.Device);
  return true;
}

}  // namespace

bool ParseInstrumentConfig(const std::string& text, const std::string& sourceName,
                           std::vector<Instrument>* instruments, std::string* error) {
  ConfigParser parser(sourceName);
  std::istringstream lines(text);
  int lineNumber = 0;
  for (std::string line; std::getline(lines, line);) {
    ++lineNumber;
    // getline removes only the "\n". The "\r" has to go before ParseLine, whose length check would
    // count it as a byte of the line.
    if (!line.empty() && line.back() == '\r') line.pop_back();  // files written on Windows
    if (!parser.ParseLine(line, lineNumber)) {
      *error = parser.Error();
      return false;
    }
  }
  // Empty text never enters the loop and is refused here for declaring no device.
  if (!parser.Finish(instruments)) {
    *error = parser.Error();
    return false;
  }
  return true;
}

}  // namespace sim
