// Fuzz target of the instrument config: the input is the text of a config file, read by
// ParseInstrumentConfig.
//
// What is checked (instrument_config.h states the rules):
// - a refusal names the source ("fuzz.conf:LINE: ..." or "fuzz.conf: ...") in a message
//   that is short and safe for a terminal (quoted words at most 60 characters, escaped);
// - a config taken declares devices 0 to 255, each once, with a last address from 5 to
//   999; value channels of width 1, 2 or 4 inside their device's block, not overlapping;
//   every value a channel or parameter takes within its width, and a packed float's ends
//   and resting value 0 or sent as what they are (not as 0);
// - written back (numbers as %.17g) and read again, every field reads back exactly.
// A failed check stops the run with a trap; the sanitizers report the rest.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "common/terminal_text.h"
#include "sim/instrument_config.h"
#include "sim/instrument_model.h"

namespace {

using sim::ValueShape;

constexpr char Source[] = "fuzz.conf";
constexpr std::size_t LongestMessage = 2048;

void Check(bool holds) {
  if (!holds) __builtin_trap();
}

std::string Number(double value) {
  char text[40];
  std::snprintf(text, sizeof text, "%.17g", value);
  return text;
}

bool Fits(int width, double value) {
  switch (width) {
    case 1:
      return value >= 0 && value <= 255;
    case 2:
      return value >= -32767 && value <= 32767;
    case 4:
      // Below 2^-64 a packed float travels as 0.
      return std::fabs(value) < std::ldexp(1.0, 63) &&
             (value == 0 || std::fabs(value) >= std::ldexp(1.0, -64));
  }
  return false;
}

const char* ShapeName(ValueShape shape) {
  return shape == ValueShape::Fixed ? "fixed" : shape == ValueShape::Ramp ? "ramp" : "wave";
}

std::string ConfigOf(const std::vector<sim::Instrument>& instruments) {
  std::string text;
  for (const sim::Instrument& device : instruments) {
    const std::string number = std::to_string(device.DeviceNumber);
    text += "device " + number + " last " + std::to_string(device.LastAddress) + "\n";
    for (const sim::ValueChannel& channel : device.Channels) {
      const sim::ValueModel& model = channel.Model;
      text += "value " + number + " " + std::to_string(channel.ChannelNumber) + " " +
              ShapeName(model.Shape) + " " + Number(model.Base);
      if (model.Shape != ValueShape::Fixed) {
        text += " " + Number(model.Span) + " " + Number(model.PeriodSeconds);
      }
      text += "\n";
    }
    for (const auto& [address, parameter] : device.Parameters) {
      text += "param " + number + " " + std::to_string(parameter.ChannelNumber) + " " +
              Number(parameter.Value) + "\n";
    }
  }
  return text;
}

bool SameModel(const sim::ValueModel& a, const sim::ValueModel& b) {
  return a.Shape == b.Shape && a.Base == b.Base &&
         (a.Shape == ValueShape::Fixed || (a.Span == b.Span && a.PeriodSeconds == b.PeriodSeconds));
}

bool SameInstruments(const std::vector<sim::Instrument>& a, const std::vector<sim::Instrument>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].DeviceNumber != b[i].DeviceNumber || a[i].LastAddress != b[i].LastAddress ||
        a[i].Channels.size() != b[i].Channels.size() ||
        a[i].Parameters.size() != b[i].Parameters.size()) {
      return false;
    }
    for (std::size_t k = 0; k < a[i].Channels.size(); ++k) {
      if (a[i].Channels[k].ChannelNumber != b[i].Channels[k].ChannelNumber ||
          !SameModel(a[i].Channels[k].Model, b[i].Channels[k].Model)) {
        return false;
      }
    }
    auto other = b[i].Parameters.begin();
    for (const auto& [address, parameter] : a[i].Parameters) {
      if (other->first != address || other->second.ChannelNumber != parameter.ChannelNumber ||
          other->second.Value != parameter.Value) {
        return false;
      }
      ++other;
    }
  }
  return true;
}

void CheckInstruments(const std::vector<sim::Instrument>& instruments) {
  std::set<int> devices;
  for (const sim::Instrument& device : instruments) {
    Check(device.DeviceNumber >= 0 && device.DeviceNumber <= sim::LargestDeviceNumber);
    Check(devices.insert(device.DeviceNumber).second);
    Check(device.LastAddress >= sim::FirstBlockAddress && device.LastAddress <= sim::LargestAddress);
    std::vector<bool> taken(static_cast<std::size_t>(device.LastAddress + 1), false);
    for (const sim::ValueChannel& channel : device.Channels) {
      const int width = channel.ChannelNumber / 1000;
      const int address = channel.ChannelNumber % 1000;
      Check(width == 1 || width == 2 || width == 4);
      Check(address >= sim::FirstBlockAddress && address + width - 1 <= device.LastAddress);
      for (int at = address; at < address + width; ++at) {
        Check(!taken[static_cast<std::size_t>(at)]);
        taken[static_cast<std::size_t>(at)] = true;
      }
      const sim::ValueModel& model = channel.Model;
      Check(Fits(width, sim::LowestValue(model)) && Fits(width, sim::HighestValue(model)));
      Check(Fits(width, model.Base));
      Check(model.Shape == ValueShape::Fixed || model.PeriodSeconds > 0);
    }
    for (const auto& [address, parameter] : device.Parameters) {
      const int width = parameter.ChannelNumber / 1000;
      Check(parameter.ChannelNumber % 1000 == address);
      Check(width == 1 || width == 2 || width == 4);
      Check(Fits(width, parameter.Value));
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<sim::Instrument> instruments;
  std::string error;
  if (!sim::ParseInstrumentConfig(text, Source, &instruments, &error)) {
    Check(error.rfind(std::string(Source) + ":", 0) == 0);
    Check(error.size() <= LongestMessage);
    Check(IsTerminalSafe(error));
    return 0;
  }
  CheckInstruments(instruments);
  std::vector<sim::Instrument> again;
  Check(sim::ParseInstrumentConfig(ConfigOf(instruments), Source, &again, &error));
  Check(SameInstruments(instruments, again));
  return 0;
}
