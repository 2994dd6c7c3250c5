/*
 * Turns numbers into the fixed-width hex text of the frames and back, and computes and checks
 * frame checksums. Encoders first bring the value into the range of its width, then lay out the
 * bits and print them through HexByte or HexWord. Decoders check the field length, parse through
 * ParseUpperHex and undo the layout, giving nothing for malformed text. The functions share no
 * state, so they can be called in any order.
 */
#include "sim/wire_codec.h"

#include <cmath>
#include <cstdio>

namespace sim {
namespace {

// The largest magnitude that fits the six exponent bits.
constexpr int LargestExponent = 63;
constexpr double MantissaScale = 16777216.0;  // 2^24

// Rounds to the nearest integer and holds the result in [low, high]; NaN gives `low`.
long RoundAndHold(double value, long low, long high) {
  // NaN needs its own test because every ordered comparison with it is false. Checking both ends
  // before lround keeps it from getting a value too large for long. Halves round away from zero:
  // -299.5 becomes -300.
  if (std::isnan(value) || value <= static_cast<double>(low)) return low;
  if (value >= static_cast<double>(high)) return high;
  return std::lround(value);
}

}  // namespace

std::string HexByte(unsigned value) {
  char text[3];
  std::snprintf(text, sizeof text, "%02X", value & 0xFFu);
  return text;
}

std::string HexWord(unsigned value) {
  char text[5];
  std::snprintf(text, sizeof text, "%04X", value & 0xFFFFu);
  return text;
}

std::optional<std::uint32_t> ParseUpperHex(const std::string& text) {
  // Eight digits fill 32 bits exactly, so the shifts below never push a digit out.
  if (text.empty() || text.size() > 8) return std::nullopt;
  std::uint32_t value = 0;
  for (char c : text) {
    std::uint32_t digit;
    if (c >= '0' && c <= '9') {
      digit = static_cast<std::uint32_t>(c - '0');
    } else if (c >= 'A' && c <= 'F') {
      digit = static_cast<std::uint32_t>(c - 'A' + 10);
    } else {
      return std::nullopt;
    }
    value = value << 4 | digit;
  }
  return value;
}

std::string Checksum(const std::string& body) {
  unsigned sum = 0;
  // XOR of "01RD": 30 ^ 31 = 01, ^ 52 = 53, ^ 44 = 17 (hex).
  for (char c : body) sum ^= static_cast<unsigned char>(c);
  return HexByte(sum);
}

bool ReplyPassesCheck(const std::string& reply) {
  const long n = static_cast<long>(reply.size());
  if (n == 0) return false;
  // For the 12 characters of "@01RE2C0166\r" the body is the 8 from index 1, and the checksum is
  // the 2 from index 9.
  const std::string body = n > 4 ? reply.substr(1, static_cast<size_t>(n - 4)) : std::string();
  // Holding the start at 0 matters for replies under three characters: a negative start would
  // become a huge size_t and make substr throw. A single character can never equal the two-digit
  // checksum.
  const std::string received = reply.substr(static_cast<size_t>(n > 3 ? n - 3 : 0), 2);
  return Checksum(body) == received;
}

std::string EncodeByte(double value) {
  return HexByte(static_cast<unsigned>(RoundAndHold(value, 0, 255)));
}

std::string EncodeSignedWordWire(double value) {
  // The range is symmetric because 15 magnitude bits end at 32767; -32768 would spill into the
  // sign bit.
  const long word = RoundAndHold(value, -32767, 32767);
  // -300 gives 8000 | 012C = 812C, which the swap below turns into 2C81.
  const unsigned pattern =
      word < 0 ? 0x8000u | static_cast<unsigned>(-word) : static_cast<unsigned>(word);
  const std::string valueOrder = HexWord(pattern);
  return valueOrder.substr(2, 2) + valueOrder.substr(0, 2);
}

std::string EncodePackedFloat(double value) {
  if (std::isnan(value)) return "00000000";
  const bool negative = value < 0;  // a negative zero is written as zero
  // Starts above the limit so that infinity, which skips frexp, takes the branch that holds at the
  // largest magnitude.
  int exponent = LargestExponent + 1;
  const double fraction =
      std::isinf(value) ? 1.0 : std::frexp(std::fabs(value), &exponent);  // in [0.5, 1)
  // Values too small for the exponent become plain zero, without a sign bit.
  if (fraction == 0 || exponent < -LargestExponent) return "00000000";
  std::uint32_t mantissa;
  if (exponent > LargestExponent) {
    exponent = LargestExponent;
    mantissa = 0xFFFFFFu;
  } else {
    // Exact: fraction * 2^24 lies in [2^23, 2^24); the cut drops what lies past 24 bits.
    mantissa = static_cast<std::uint32_t>(fraction * MantissaScale);
  }
  // The exponent is at most 63 here, so it can't touch the two flag bits. 0.1 is 0.8 x 2^-3,
  // giving 03 | 40 = 43.
  unsigned exponentByte = static_cast<unsigned>(exponent < 0 ? -exponent : exponent);
  if (exponent < 0) exponentByte |= 0x40u;
  if (negative) exponentByte |= 0x80u;
  return HexByte(exponentByte) + HexByte(mantissa >> 16) + HexByte(mantissa >> 8) +
         HexByte(mantissa);
}

std::string EncodeWidth(int width, double value) {
  switch (width) {
    case 1:
      return EncodeByte(value);
    case 2:
      return EncodeSignedWordWire(value);
    case 4:
      return EncodePackedFloat(value);
    default:
      return std::string();
  }
}

std::optional<double> DecodeByte(const std::string& field) {
  if (field.size() != 2) return std::nullopt;
  const auto value = ParseUpperHex(field);
  if (!value) return std::nullopt;
  return static_cast<double>(*value);
}

std::optional<double> DecodeSignedWordWire(const std::string& field) {
  if (field.size() != 4) return std::nullopt;
  // The length check must come first: substr(2, 2) throws on a field shorter than two characters.
  const auto pattern = ParseUpperHex(field.substr(2, 2) + field.substr(0, 2));
  if (!pattern) return std::nullopt;
  const double magnitude = static_cast<double>(*pattern & 0x7FFFu);
  return (*pattern & 0x8000u) ? -magnitude : magnitude;
}

std::optional<double> DecodePackedFloat(const std::string& field) {
  if (field.size() != 8) return std::nullopt;
  const auto exponentByte = ParseUpperHex(field.substr(0, 2));
  const auto mantissa = ParseUpperHex(field.substr(2, 6));
  if (!exponentByte || !mantissa) return std::nullopt;
  const int exponent = static_cast<int>(*exponentByte & 0x3Fu);
  // Dividing by a power of two is exact, and a 24-bit mantissa fits a double, so decoding adds no
  // rounding. Mantissas below one half are accepted too.
  const double magnitude = std::ldexp(static_cast<double>(*mantissa) / MantissaScale,
                                      (*exponentByte & 0x40u) ? -exponent : exponent);
  return (*exponentByte & 0x80u) ? -magnitude : magnitude;
}

std::optional<double> DecodeWidth(int width, const std::string& field) {
  switch (width) {
    case 1:
      return DecodeByte(field);
    case 2:
      return DecodeSignedWordWire(field);
    case 4:
      return DecodePackedFloat(field);
    default:
      return std::nullopt;
  }
}

double QuantizeToWidth(int width, double value) {
  // The 0.0 is reached for unsupported widths, where both calls come back empty. Width 1 turns
  // 29.6 into 1E and so into 30.
  return DecodeWidth(width, EncodeWidth(width, value)).value_or(0.0);
}

}  // namespace sim
