// Makes a share of an instrument's replies faulty, for reliability tests of a host.
//
// Each reply draws one number from a seeded generator (mt19937, so a seed gives the same
// faults on every platform) that picks at most one kind of fault, in proportion to the
// shares:
//   checksum   the reply with a wrong checksum;
//   silence    no reply at all;
//   garbage    random printable ASCII, 1 to 32 bytes, then CR;
//   lowercase  the reply written with lower-case hex digits, its checksum computed over
//              the bytes sent and written in lower case too, as a sloppy instrument would;
//   truncate   the reply cut short: its first 1 to n - 1 bytes, without the CR.
// A faulty reply never passes the checksum check by chance: a random one is drawn again,
// and a lower-case reply that happens to pass (one with no hex letter where it counts)
// is sent with a wrong lower-case checksum instead.
// When late replies are asked for, each reply draws one more number; that share of
// replies (faulty or not) is sent only after the delay.
#pragma once

#include <cstdint>
#include <random>
#include <string>

#include "sim/instrument_bank.h"

namespace sim {

class FaultInjector {
 public:
  FaultInjector();  // no faults
  void Configure(const FaultRates& rates, std::uint32_t seed);
  // What to send for the correct reply `reply` ("@" ... CR). Not thread-safe.
  SimReply Apply(const std::string& reply);

 private:
  double UniformShare();              // [0, 1)
  unsigned UniformBelow(unsigned n);  // 0 .. n - 1
  std::string WrongChecksum(const std::string& reply, bool lowerCase);
  std::string Garbage();
  std::string LowerCase(const std::string& reply);
  std::string Truncated(const std::string& reply);

  FaultRates rates_;
  std::mt19937 generator_;
};

}  // namespace sim
