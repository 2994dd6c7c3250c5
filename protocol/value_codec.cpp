#include "protocol/value_codec.h"

#include <cmath>

#include "protocol/hex_text.h"

namespace {

constexpr unsigned int SignedWordSignBit = 15;
constexpr int PackedFloatMaximumSteps = 63;
// Fractions at or below this are doubled; the written fraction lies above it.
constexpr double PackedFloatLowerBound = 0.49999;
constexpr unsigned int ExponentNegativeBit = 6;
constexpr unsigned int ValueNegativeBit = 7;
constexpr int PackedFloatDigits = 8;

// SwapHexBytes into out (at most four characters); returns the count written.
int SwapHexBytesInto(TextRange chars, char* out) noexcept {
  const TextRange high = TextRange{chars.Chars, chars.Count < 2 ? chars.Count : 2};
  int count = 0;
  for (int i = 2; i < 4 && i < chars.Count; ++i) out[count++] = chars.Chars[i];
  for (int i = 0; i < high.Count; ++i) out[count++] = high.Chars[i];
  return count;
}

// The pair of hex digits at `first`, as HexToInt reads it; a missing pair reads as 0.
int HexPairAt(TextRange chars, int first) noexcept {
  if (first >= chars.Count) return 0;
  const int available = chars.Count - first;
  return HexToInt(TextRange{chars.Chars + first, available < 2 ? available : 2});
}

}  // namespace

namespace {

// The SignedWord of value in value order, as a 16-bit number.
unsigned int SignedWordOf(int value) noexcept {
  // The magnitude is taken in unsigned arithmetic, so the most negative integer is its own
  // bit pattern 80000000 instead of an overflow.
  const unsigned int magnitude =
      value < 0 ? 0u - static_cast<unsigned int>(value) : static_cast<unsigned int>(value);
  unsigned int word = magnitude & 0xFFFFu;
  if (value < 0) word |= 1u << SignedWordSignBit;
  return word;
}

}  // namespace

CString EncodeSignedWord(int value) { return FixedWidthHex(SignedWordOf(value), 4); }

void WriteSignedWordWireOrder(int value, char* out) noexcept {
  const unsigned int word = SignedWordOf(value);
  WriteFixedWidthHex(word & 0xFFu, 2, out);
  WriteFixedWidthHex(word >> 8, 2, out + 2);
}

CString SwapHexBytes(CString text) {
  char swapped[4];
  const int count = SwapHexBytesInto(WholeRange(text), swapped);
  return CString(swapped, count);
}

int DecodeSignedWord(TextRange wireChars) noexcept {
  char valueOrder[4];
  const int count = SwapHexBytesInto(wireChars, valueOrder);
  const int word = HexToInt(TextRange{valueOrder, count});
  const int magnitude = word & ~(1 << SignedWordSignBit);
  return HexBitIsSet(word, SignedWordSignBit) ? -magnitude : magnitude;
}

int DecodeSignedWord(CString wireText) { return DecodeSignedWord(WholeRange(wireText)); }

int WritePackedFloat(double value, char* out) noexcept {
  const bool negative = value < 0;  // false for -0.0 and NaN
  double fraction = std::fabs(value);
  bool writable = fraction != 0 && std::isfinite(fraction);

  int steps = 0;
  bool exponentNegative = false;
  if (writable && fraction >= 1.0) {
    while (fraction >= 1.0 && steps <= PackedFloatMaximumSteps) {
      fraction *= 0.5;
      ++steps;
    }
  } else if (writable && fraction <= PackedFloatLowerBound) {
    exponentNegative = true;
    while (fraction <= PackedFloatLowerBound && steps <= PackedFloatMaximumSteps) {
      fraction += fraction;
      ++steps;
    }
  }
  if (!writable || steps > PackedFloatMaximumSteps) {
    WriteFixedWidthHex(0, 4, out);
    return 4;
  }

  unsigned int exponent = static_cast<unsigned int>(steps);
  if (exponentNegative) exponent |= 1u << ExponentNegativeBit;
  if (negative) exponent |= 1u << ValueNegativeBit;
  WriteFixedWidthHex(exponent, 2, out);
  // Each step takes the next 8 bits of the fraction; every product and difference is exact
  // in double precision, so the mantissa is the fraction cut (not rounded) to 24 bits.
  for (int byte = 0; byte < 3; ++byte) {
    const double scaled = fraction * 256;
    const unsigned int whole = static_cast<unsigned int>(scaled);
    WriteFixedWidthHex(whole, 2, out + 2 + 2 * byte);
    fraction = scaled - whole;
  }
  return PackedFloatDigits;
}

CString EncodePackedFloat(double value) {
  char digits[PackedFloatDigits];
  const int count = WritePackedFloat(value, digits);
  return CString(digits, count);
}

double DecodePackedFloat(TextRange chars) noexcept {
  const double oneByte = 0.00390625;  // 1/256
  const int b1 = HexPairAt(chars, 2);
  const int b2 = HexPairAt(chars, 4);
  const int b3 = HexPairAt(chars, 6);
  const double fraction = ((b3 * oneByte + b2) * oneByte + b1) * oneByte;

  const int exponentByte = HexPairAt(chars, 0);
  int exponent = 0;
  for (int bit = 0; bit < 6; ++bit) {
    if (HexBitIsSet(exponentByte, bit)) exponent += 1 << bit;
  }
  if (HexBitIsSet(exponentByte, ExponentNegativeBit)) exponent = -exponent;
  const double sign = HexBitIsSet(exponentByte, ValueNegativeBit) ? -1.0 : 1.0;
  return std::ldexp(sign * fraction, exponent);
}

double DecodePackedFloat(CString text) { return DecodePackedFloat(WholeRange(text)); }

double DecodeField(const CString& reply, int width, int start) {
  return DecodeField(WholeRange(reply), width, start);
}

double DecodeField(TextRange reply, int width, int start) noexcept {
  if (start < 5) return NoValue;
  if (width != 1 && width != 2 && width != 4) return NoValue;
  // Checksum digits and terminator are never part of a field: the field ends at or before
  // index length - 3. Compared as start against the last start that fits, which cannot
  // overflow for any start once the width is 1, 2 or 4.
  if (start > reply.Count - 3 - 2 * width) return NoValue;

  const TextRange field{reply.Chars + start, 2 * width};
  if (width == 1) return HexToInt(field);
  if (width == 2) return DecodeSignedWord(field);
  return DecodePackedFloat(field);
}
