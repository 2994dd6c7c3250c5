// Simulated instruments: what each device holds and how its values move.
//
// A channel number is a width digit (1: byte, 2: signed word, 4: packed float) followed by
// a three-digit address: 4010 is a packed float at address 10. An instrument has two
// address spaces:
//   - its value block, addresses 5 up to its last address, one byte each, read whole by RD.
//     A value channel of width w at address A fills addresses A to A + w - 1 with its
//     encoding (a signed word low byte first); addresses no channel covers hold 00.
//   - its parameters, one value per address, read by RE and written by W1, W2 and W4 in
//     whatever width the frame names.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace sim {

constexpr int FirstBlockAddress = 5;
constexpr int LargestAddress = 999;
constexpr int LargestDeviceNumber = 255;

// The width digit and address of a channel number, when it is one (1000 to 4999 with a
// width digit of 1, 2 or 4).
struct ChannelAddress {
  int Width = 0;
  int Address = 0;
};
std::optional<ChannelAddress> SplitChannelNumber(int channelNumber);

// How a value moves with the time t in seconds since the bank started:
//   fixed: Base;
//   ramp:  Base + Span * fraction(t / PeriodSeconds), a saw tooth rising by Span;
//   wave:  Base + Span * sin(2 pi t / PeriodSeconds), Span being the amplitude.
// Held still (static instruments) every shape stays at Base.
enum class ValueShape { Fixed, Ramp, Wave };
struct ValueModel {
  ValueShape Shape = ValueShape::Fixed;
  double Base = 0;
  double Span = 0;
  double PeriodSeconds = 1;
};
double ValueAt(const ValueModel& model, double seconds, bool isStatic);
// The lowest and highest value the model takes.
double LowestValue(const ValueModel& model);
double HighestValue(const ValueModel& model);

struct ValueChannel {
  int ChannelNumber = 0;
  ValueModel Model;
  // Set by a write to the channel's address: the channel then holds this value.
  std::optional<double> WrittenValue;
};

struct Parameter {
  int ChannelNumber = 0;  // as declared; the address is its key in Instrument::Parameters
  double Value = 0;
};

struct Instrument {
  int DeviceNumber = 0;
  int LastAddress = FirstBlockAddress;
  std::vector<ValueChannel> Channels;
  std::map<int, Parameter> Parameters;  // by address
};

// The value block at time t: two upper-case hex digits per address, from address 5 up
// to the last address.
std::string RenderValueBlock(const Instrument& instrument, double seconds, bool isStatic);
// What the block holds for `channelNumber` (read at its width and address), false when
// the channel number is none or its field lies outside the block.
bool ReadValueBlock(const Instrument& instrument, int channelNumber, double seconds, bool isStatic,
                    double* value);

// The instruments a bank starts with (see the help text of instrument-sim).
std::vector<Instrument> BuiltInInstruments();

}  // namespace sim
