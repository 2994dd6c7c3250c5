#include "sim/fault_injector.h"

#include <algorithm>

#include "sim/wire_codec.h"

namespace sim {
namespace {

constexpr unsigned LongestGarbage = 32;
constexpr int Redraws = 64;  // a random faulty reply passes the check 1 time in 256 at most

std::string ToLowerHex(const std::string& text) {
  std::string lower = text;
  for (char& c : lower) {
    if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

}  // namespace

FaultInjector::FaultInjector() : generator_(1) {}

void FaultInjector::Configure(const FaultRates& rates, std::uint32_t seed) {
  rates_ = rates;
  generator_.seed(seed);
}

double FaultInjector::UniformShare() { return generator_() / 4294967296.0; }

unsigned FaultInjector::UniformBelow(unsigned n) { return generator_() % n; }

SimReply FaultInjector::Apply(const std::string& reply) {
  SimReply sent;
  sent.Bytes = reply;
  // Drawn in this order; shares adding up to more than 1 make every reply faulty, kinds
  // in proportion.
  enum Kind {
    ChecksumFault,
    SilenceFault,
    GarbageFault,
    LowercaseFault,
    TruncateFault,
    FaultKindCount
  };
  const double shares[FaultKindCount] = {rates_.Checksum, rates_.Silence, rates_.Garbage,
                                         rates_.Lowercase, rates_.Truncate};
  double total = 0;
  for (double share : shares) total += std::max(0.0, share);
  if (total > 0) {
    const double draw = UniformShare() * std::max(1.0, total);
    double bound = 0;
    int kind = 0;
    while (kind < FaultKindCount && draw >= (bound += std::max(0.0, shares[kind]))) ++kind;
    switch (kind) {
      case ChecksumFault:
        sent.Bytes = WrongChecksum(reply, false);
        break;
      case SilenceFault:
        sent.Bytes.clear();
        break;
      case GarbageFault:
        sent.Bytes = Garbage();
        break;
      case LowercaseFault:
        sent.Bytes = LowerCase(reply);
        break;
      case TruncateFault:
        sent.Bytes = Truncated(reply);
        break;
      default:  // no fault this time
        break;
    }
  }
  if (rates_.LateMilliseconds > 0 && UniformShare() < rates_.Late && !sent.Bytes.empty()) {
    sent.DelayMilliseconds = rates_.LateMilliseconds;
  }
  return sent;
}

// The reply with its checksum replaced by another value; any other value fails the check,
// whatever the case of its letters.
std::string FaultInjector::WrongChecksum(const std::string& reply, bool lowerCase) {
  const size_t n = reply.size();
  const std::string body = reply.substr(1, n - 4);
  const std::string right = Checksum(body);
  const unsigned wrong = *ParseUpperHex(right) ^ (1 + UniformBelow(255));
  const std::string digits = lowerCase ? ToLowerHex(HexByte(wrong)) : HexByte(wrong);
  return reply.substr(0, n - 3) + digits + reply.substr(n - 1);
}

std::string FaultInjector::Garbage() {
  std::string garbage;
  for (int attempt = 0; attempt < Redraws; ++attempt) {
    garbage.assign(1 + UniformBelow(LongestGarbage), ' ');
    for (char& c : garbage) c = static_cast<char>(' ' + UniformBelow('~' - ' ' + 1));
    garbage += FrameEnd;
    if (!ReplyPassesCheck(garbage)) return garbage;
  }
  return "?\r";  // two characters that never pass: "?" is not a hex digit
}

// Device digits, data and checksum go lower case; the "@", the command letters and the CR
// stay as they are.
std::string FaultInjector::LowerCase(const std::string& reply) {
  const size_t n = reply.size();
  const std::string body =
      ToLowerHex(reply.substr(1, 2)) + reply.substr(3, 2) + ToLowerHex(reply.substr(5, n - 8));
  std::string lower = FrameStart + body + ToLowerHex(Checksum(body)) + FrameEnd;
  if (ReplyPassesCheck(lower)) lower = WrongChecksum(lower, true);
  return lower;
}

std::string FaultInjector::Truncated(const std::string& reply) {
  const unsigned n = static_cast<unsigned>(reply.size());
  for (int attempt = 0; attempt < Redraws; ++attempt) {
    const std::string cut = reply.substr(0, 1 + UniformBelow(n - 1));
    if (!ReplyPassesCheck(cut)) return cut;
  }
  return reply.substr(0, 1);  // one character never passes
}

}  // namespace sim
