/*
 * Turns an instrument's description into the hex text of its value block, and one field of that
 * text back into a number. A channel number is split into width and address, its model is
 * evaluated at the given time, and the encoding is laid over a block of zeros. Reading a channel
 * renders the whole block first and decodes from it, so it goes through the same encoding as the
 * block itself. Nothing is remembered between calls: time and the static switch come in as
 * arguments.
 */
#include "sim/instrument_model.h"

#include <algorithm>
#include <cmath>

#include "sim/wire_codec.h"

namespace sim {
namespace {

constexpr double Pi = 3.14159265358979323846;

ValueChannel MakeChannel(int channelNumber, ValueShape shape, double base, double span = 0,
                         double periodSeconds = 1) {
  ValueChannel channel;
  channel.ChannelNumber = channelNumber;
  channel.Model = ValueModel{shape, base, span, periodSeconds};
  return channel;
}

void AddParameter(Instrument* instrument, int channelNumber, double value) {
  // The key is the address alone: 4030 is stored under 30. Two parameters at one address, such as
  // 2020 and 4020, would share a key and the later would replace the earlier.
  instrument->Parameters[channelNumber % 1000] = Parameter{channelNumber, value};
}

}  // namespace

std::optional<ChannelAddress> SplitChannelNumber(int channelNumber) {
  if (channelNumber < 1000 || channelNumber > 4999) return std::nullopt;
  const int width = channelNumber / 1000;
  // 3000 to 3999 pass the range test and are refused here. Address 0 is let through (1000 gives
  // width 1, address 0); the block functions refuse it themselves.
  if (width != 1 && width != 2 && width != 4) return std::nullopt;
  return ChannelAddress{width, channelNumber % 1000};
}

double ValueAt(const ValueModel& model, double seconds, bool isStatic) {
  if (isStatic || model.Shape == ValueShape::Fixed) return model.Base;
  const double phase = seconds / model.PeriodSeconds;
  // Subtracting the floor leaves the part of the current period that has passed: base 0, span 250,
  // period 25 at 30 seconds gives phase 1.2, fraction 0.2 and value 50.
  if (model.Shape == ValueShape::Ramp) return model.Base + model.Span * (phase - std::floor(phase));
  return model.Base + model.Span * std::sin(2 * Pi * phase);
}

double LowestValue(const ValueModel& model) {
  switch (model.Shape) {
    case ValueShape::Fixed:
      return model.Base;
    case ValueShape::Ramp:
      // A negative span makes the ramp fall, so either end can be the lowest.
      return std::min(model.Base, model.Base + model.Span);
    case ValueShape::Wave:
      return model.Base - std::fabs(model.Span);
  }
  return model.Base;
}

double HighestValue(const ValueModel& model) {
  switch (model.Shape) {
    case ValueShape::Fixed:
      return model.Base;
    case ValueShape::Ramp:
      return std::max(model.Base, model.Base + model.Span);
    case ValueShape::Wave:
      return model.Base + std::fabs(model.Span);
  }
  return model.Base;
}

std::string RenderValueBlock(const Instrument& instrument, double seconds, bool isStatic) {
  // Both ends count: last address 40 gives 36 addresses and 72 digits. The lower bound of 0 keeps
  // a negative count from becoming a huge size in the cast.
  const int addresses = std::max(0, instrument.LastAddress - FirstBlockAddress + 1);
  std::string block(static_cast<size_t>(2 * addresses), '0');
  for (const ValueChannel& channel : instrument.Channels) {
    const auto place = SplitChannelNumber(channel.ChannelNumber);
    if (!place || place->Address < FirstBlockAddress ||
        place->Address + place->Width - 1 > instrument.LastAddress) {
      continue;  // the config parser refuses such channels; nothing is written out of place
    }
    const double value =
        channel.WrittenValue ? *channel.WrittenValue : ValueAt(channel.Model, seconds, isStatic);
    // Two digits per address: 2006 starts at digit 2 and replaces four. Where channels overlap,
    // the later one in the list wins.
    block.replace(static_cast<size_t>(2 * (place->Address - FirstBlockAddress)),
                  static_cast<size_t>(2 * place->Width), EncodeWidth(place->Width, value));
  }
  return block;
}

bool ReadValueBlock(const Instrument& instrument, int channelNumber, double seconds, bool isStatic,
                    double* value) {
  const auto place = SplitChannelNumber(channelNumber);
  if (!place || place->Address < FirstBlockAddress ||
      place->Address + place->Width - 1 > instrument.LastAddress) {
    return false;
  }
  const std::string block = RenderValueBlock(instrument, seconds, isStatic);
  const auto decoded = DecodeWidth(
      place->Width, block.substr(static_cast<size_t>(2 * (place->Address - FirstBlockAddress)),
                                 static_cast<size_t>(2 * place->Width)));
  if (!decoded) return false;
  *value = *decoded;
  return true;
}

// The help footer in sim_options.cpp repeats these numbers by hand, and the program test expects
// replies computed from them, so a change here has to be made there too.
std::vector<Instrument> BuiltInInstruments() {
  Instrument first;
  first.DeviceNumber = 1;
  first.LastAddress = 40;
  first.Channels = {MakeChannel(1005, ValueShape::Ramp, 0, 250, 25),
                    MakeChannel(2006, ValueShape::Wave, 300, 50, 10),
                    MakeChannel(4010, ValueShape::Wave, 21.5, 2.5, 30)};
  AddParameter(&first, 1010, 200);
  AddParameter(&first, 2020, 300);
  AddParameter(&first, 4030, 12.5);

  Instrument second;
  second.DeviceNumber = 2;
  second.LastAddress = 20;
  second.Channels = {MakeChannel(1005, ValueShape::Ramp, 100, 100, 20),
                     MakeChannel(2007, ValueShape::Wave, -120, 30, 15),
                     MakeChannel(4012, ValueShape::Wave, 0.75, 0.25, 20)};
  AddParameter(&second, 2020, 50);

  Instrument third;
  third.DeviceNumber = 3;
  third.LastAddress = 12;
  third.Channels = {MakeChannel(2006, ValueShape::Fixed, 1234)};

  return {first, second, third};
}

}  // namespace sim
