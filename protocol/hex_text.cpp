/*
 * Converts between numbers and hex text, and builds the bit operations and the frame checksum on
 * those conversions. The text versions of the readers and of the XOR work on the whole range of
 * their argument, while hex output goes through WriteFixedWidthHex into a buffer its caller
 * provides.
 */
#include "protocol/hex_text.h"

#include <climits>
#include <cstdlib>

namespace {

constexpr char UpperHexDigits[] = "0123456789ABCDEF";

// Masking with 31 keeps the shift defined for any int: bit 47 becomes 15 and bit -1 becomes 31.
unsigned int BitMask(int bit) noexcept { return 1u << (static_cast<unsigned int>(bit) & 31u); }

// value as "%X" writes it: upper-case hex of the 32-bit pattern without leading zeros.
CString PlainHex(unsigned int value) {
  char digits[8];
  // Starting at 1 writes zero as "0". For 0x12C the shifts leave 12, 1 and 0, so count stops at 3.
  int count = 1;
  while (count < 8 && (value >> (4 * count)) != 0) ++count;
  WriteFixedWidthHex(value, count, digits);
  return CString(digits, count);
}

}  // namespace

int HexToInt(CString text) { return HexToInt(WholeRange(text)); }

unsigned char HexToByte(CString text) {
  // strtoll never overflows a 32-bit reading, so the limits can be applied afterwards.
  long long value = std::strtoll(text.GetString(), nullptr, 16);
  // Without this limit "80000000" would give low byte 00; held at 7FFFFFFF it gives FF.
  if (value > INT_MAX) value = INT_MAX;
  if (value < INT_MIN) value = INT_MIN;
  return static_cast<unsigned char>(static_cast<unsigned long long>(value) & 0xFFu);
}

bool HexBitIsSet(int value, int bit) noexcept {
  return (static_cast<unsigned int>(value) & BitMask(bit)) != 0;
}

CString TestHexBit(CString text, int bit) { return HexBitIsSet(HexToInt(text), bit) ? "1" : "0"; }

CString SetHexBit(CString text, int bit) {
  return PlainHex(static_cast<unsigned int>(HexToInt(text)) | BitMask(bit));
}

// The width of the input is not kept: "812C" without bit 15 becomes "12C".
CString ClearHexBit(CString text, int bit) {
  return PlainHex(static_cast<unsigned int>(HexToInt(text)) & ~BitMask(bit));
}

unsigned char XorOfBytes(TextRange chars) noexcept {
  unsigned char sum = 0;
  for (int i = 0; i < chars.Count; ++i) sum ^= static_cast<unsigned char>(chars.Chars[i]);
  return sum;
}

CString FrameChecksum(CString text) { return FixedWidthHex(XorOfBytes(WholeRange(text)), 2); }

void WriteFixedWidthHex(unsigned int value, int digitCount, char* out) noexcept {
  // Filling from the right drops the high digits: 300 is 12C, so two places receive "2C".
  for (int i = digitCount - 1; i >= 0; --i) {
    out[i] = UpperHexDigits[value & 0xFu];
    value >>= 4;
  }
}

CString FixedWidthHex(unsigned int value, int digitCount) {
  char digits[8];
  if (digitCount > 8) digitCount = 8;
  if (digitCount < 0) digitCount = 0;
  WriteFixedWidthHex(value, digitCount, digits);
  return CString(digits, digitCount);
}
