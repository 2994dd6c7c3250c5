/*
 * Answers command frames from a set of simulated instruments held in memory. Answer parses a
 * frame, has CorrectReply work out the right reply from the stored instruments, and lets the fault
 * injector pass it on, spoil it or delay it. Writes change the stored instruments, so later reads
 * see them. ChannelValue and ParameterValue read the same state but bypass the injector, so they
 * give correct values even while replies are being spoiled.
 */
#include "sim/instrument_bank.h"

#include <map>
#include <mutex>
#include <vector>

#include "common/input_file.h"
#include "common/quoted_input.h"
#include "sim/command_frame.h"
#include "sim/fault_injector.h"
#include "sim/instrument_config.h"
#include "sim/instrument_model.h"
#include "sim/wire_codec.h"

namespace {

std::map<int, sim::Instrument> ByDeviceNumber(const std::vector<sim::Instrument>& instruments) {
  std::map<int, sim::Instrument> byNumber;
  for (const sim::Instrument& instrument : instruments) {
    // A device number listed twice keeps the later instrument.
    byNumber[instrument.DeviceNumber] = instrument;
  }
  return byNumber;
}

// Stores a written value: in the parameter at that address, or else in the value channel
// that starts there. False when the address holds neither.
bool StoreWrite(sim::Instrument* instrument, const sim::CommandFrame& command) {
  // A parameter takes precedence: a value channel starting at the same address is then left
  // unchanged.
  const auto parameter = instrument->Parameters.find(command.Address);
  if (parameter != instrument->Parameters.end()) {
    parameter->second.Value = command.Value;
    return true;
  }
  for (sim::ValueChannel& channel : instrument->Channels) {
    // Only the start address counts: channel 2006 gives 2006 % 1000 = 6, so a write to address 7
    // does not reach it.
    if (channel.ChannelNumber % 1000 == command.Address) {
      channel.WrittenValue = command.Value;
      return true;
    }
  }
  return false;
}

}  // namespace

struct InstrumentBank::State {
  // Guards the members below, Faults included, because Apply advances its random generator.
  mutable std::mutex Mutex;
  std::map<int, sim::Instrument> Instruments;  // by device number
  bool IsStatic = false;
  sim::FaultInjector Faults;

  // The correct reply to a command, empty when the instrument gives none.
  std::string CorrectReply(const sim::CommandFrame& command, double seconds) {
    // Answer already holds Mutex here; it is not recursive, so it must not be locked again.
    const auto found = Instruments.find(command.DeviceNumber);
    if (found == Instruments.end()) return std::string();
    // A reference, not a copy, so that StoreWrite changes the stored instrument.
    sim::Instrument& instrument = found->second;
    switch (command.Kind) {
      case sim::Command::ReadValues:
        return sim::BuildReply(command.DeviceNumber, command.Letters,
                               sim::RenderValueBlock(instrument, seconds, IsStatic));
      case sim::Command::ReadParameter: {
        const auto parameter = instrument.Parameters.find(command.Address);
        if (parameter == instrument.Parameters.end()) return std::string();
        return sim::BuildReply(command.DeviceNumber, command.Letters,
                               sim::EncodeWidth(command.Width, parameter->second.Value));
      }
      case sim::Command::WriteParameter:
        if (!StoreWrite(&instrument, command)) return std::string();
        // An acknowledgement has no data but is still a whole frame, so it differs from the empty
        // string that means silence.
        return sim::BuildReply(command.DeviceNumber, command.Letters, std::string());
    }
    return std::string();
  }
};

InstrumentBank::InstrumentBank() : state_(std::make_unique<State>()) {
  state_->Instruments = ByDeviceNumber(sim::BuiltInInstruments());
}

// Defined here because unique_ptr needs the complete State to delete it.
InstrumentBank::~InstrumentBank() = default;

bool InstrumentBank::LoadConfig(const std::string& path, std::string* error, int stopDescriptor) {
  std::string text;
  std::string problem;
  switch (ReadInputFile(path, stopDescriptor, &text, &problem)) {
    case InputRead::Read:
      return LoadConfigText(text, path, error);
    case InputRead::Refused:
      *error = InputName(path) + ": " + problem;
      return false;
    case InputRead::Stopped:
      break;
  }
  *error = StoppedReadingText(path);
  return false;
}

bool InstrumentBank::LoadConfigText(const std::string& text, const std::string& sourceName,
                                    std::string* error) {
  // Parsed into a local list before locking, so a failed parse changes nothing and Answer is not
  // held up meanwhile.
  std::vector<sim::Instrument> instruments;
  if (!sim::ParseInstrumentConfig(text, sourceName, &instruments, error)) return false;
  std::lock_guard<std::mutex> lock(state_->Mutex);
  // Drops values stored by earlier writes too; the static flag and the fault settings stay.
  state_->Instruments = ByDeviceNumber(instruments);
  return true;
}

void InstrumentBank::SetStatic(bool isStatic) {
  std::lock_guard<std::mutex> lock(state_->Mutex);
  state_->IsStatic = isStatic;
}

void InstrumentBank::SetFaults(const FaultRates& rates, std::uint32_t seed) {
  std::lock_guard<std::mutex> lock(state_->Mutex);
  state_->Faults.Configure(rates, seed);
}

SimReply InstrumentBank::Answer(const std::string& frame, double seconds) {
  const auto command = sim::ParseCommandFrame(frame);
  if (!command) return SimReply();
  std::lock_guard<std::mutex> lock(state_->Mutex);
  const std::string reply = state_->CorrectReply(*command, seconds);
  // Silence must skip Apply: a garbage fault would make an absent device answer, and the other
  // faults expect a full frame. It also uses up no random draw.
  if (reply.empty()) return SimReply();
  return state_->Faults.Apply(reply);
}

bool InstrumentBank::ChannelValue(int deviceNumber, int channelNumber, double seconds,
                                  double* value) const {
  std::lock_guard<std::mutex> lock(state_->Mutex);
  const auto found = state_->Instruments.find(deviceNumber);
  if (found == state_->Instruments.end()) return false;
  return sim::ReadValueBlock(found->second, channelNumber, seconds, state_->IsStatic, value);
}

bool InstrumentBank::ParameterValue(int deviceNumber, int channelNumber, double* value) const {
  const auto place = sim::SplitChannelNumber(channelNumber);
  if (!place) return false;
  std::lock_guard<std::mutex> lock(state_->Mutex);
  const auto found = state_->Instruments.find(deviceNumber);
  if (found == state_->Instruments.end()) return false;
  // The address alone finds the parameter; the width only shapes the result. With 300 stored at
  // address 20, channel 2020 gives 300 and 1020 gives 255.
  const auto parameter = found->second.Parameters.find(place->Address);
  if (parameter == found->second.Parameters.end()) return false;
  *value = sim::QuantizeToWidth(place->Width, parameter->second.Value);
  return true;
}

std::vector<int> InstrumentBank::DeviceNumbers() const {
  std::lock_guard<std::mutex> lock(state_->Mutex);
  std::vector<int> numbers;
  // The map iterates in key order, which gives the ascending order callers rely on.
  for (const auto& [number, instrument] : state_->Instruments) numbers.push_back(number);
  return numbers;
}
