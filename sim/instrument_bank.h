// A bank of simulated serial instruments that answer the ASCII frame protocol.
//
// Each instrument has a device number, a value block (addresses 5 up to its last address,
// read whole by RD) holding value channels, and parameters (read by RE, written by W1, W2
// and W4). A channel number is its width digit (1: byte, 2: signed word, 4: packed float)
// followed by its three-digit address: channel 2006 is a signed word at address 6.
//
// The bank serves in-process (the reference host's `sim` port, tests) and behind the
// `instrument-sim` program (a pseudo-terminal or a serial line). Plain C++17, std only: it
// shares no code with the module, so that it is an independent peer on the wire.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Shares of replies made faulty, 0..1 each. Their sum is the share of faulty replies; a
// sum above 1 is treated as 1 (every reply faulty, kinds in proportion).
struct FaultRates {
  double Checksum = 0, Silence = 0, Garbage = 0, Lowercase = 0, Truncate = 0;
  int LateMilliseconds = 0;  // > 0: some replies are sent only after this delay
  // Share of replies sent late when LateMilliseconds > 0. A late reply is sent whole,
  // so that a host which does not discard stale input reads it as the answer to its
  // next request.
  double Late = 0.25;
};

struct SimReply {
  std::string Bytes;          // the reply frame; empty: no answer at all
  int DelayMilliseconds = 0;  // send only after this delay (the late fault)
};

class InstrumentBank {
 public:
  InstrumentBank();  // the built-in instruments
  ~InstrumentBank();
  InstrumentBank(const InstrumentBank&) = delete;
  InstrumentBank& operator=(const InstrumentBank&) = delete;

  // Replaces the instruments by those of a config file; false with a message naming
  // the file, line and fault. On failure the instruments are left as they were. The file
  // is read as common/input_file.h says: a regular file or a pipe, never waited for in
  // its open; `stopDescriptor`, readable, ends the wait for a pipe's writer (false, with
  // StoppedReadingText).
  bool LoadConfig(const std::string& path, std::string* error, int stopDescriptor = -1);
  // The same from text already in memory; `sourceName` stands for the file in messages.
  bool LoadConfigText(const std::string& text, const std::string& sourceName, std::string* error);
  void SetStatic(bool isStatic);  // values do not move over time
  void SetFaults(const FaultRates& rates, std::uint32_t seed);
  // Answers one command frame ("@" ... CR). `seconds` is the time since the bank
  // started; moving values are functions of it. Thread-safe.
  SimReply Answer(const std::string& frame, double seconds);
  // What an RD of that channel would decode to now (for tests and checks), false
  // when the device or address does not exist.
  bool ChannelValue(int deviceNumber, int channelNumber, double seconds, double* value) const;
  // What an RE of that channel would decode to now: the parameter at the channel's
  // address, in the channel's width; false when the device or parameter does not exist.
  bool ParameterValue(int deviceNumber, int channelNumber, double* value) const;
  // The device numbers of the instruments, in ascending order: the devices that answer.
  std::vector<int> DeviceNumbers() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};
