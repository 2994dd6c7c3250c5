// Hex text and bit codecs: the text operations on which all frame work rests.
//
// Every number on the instrument link travels as hex text, most significant digit first,
// written with 0-9 and upper-case A-F. Fixed-width fields are made as if formatted behind
// a row of zeros ("00%X", "0000%X") and cut to their last digits, so a value too wide for
// its field keeps only its low digits; nothing is ever rejected.
//
// The readers differ on purpose:
// - HexToInt counts upper-case digits only; every other byte (lower-case letters, blanks,
//   signs, 'x', each byte of a double-byte character) is a 0 digit and reading goes on.
//   The sum is taken in unsigned 32-bit arithmetic and read as two's complement, so
//   FFFFFFFF is -1 and no text overflows.
// - HexToByte reads like strtol with base 16 (white space, sign, 0x prefix, digits of
//   either case up to the first other character, held at the signed 32-bit limits) and
//   keeps the low 8 bits.
// Bit numbers are taken modulo 32. Bit results are the texts "1" and "0".
//
// No operation keeps state, reports an error or raises anything but the memory exception
// of the texts it returns.
#pragma once

#include "platform/classlib/cstring.h"
#include "protocol/text_range.h"

int HexToInt(CString text);
unsigned char HexToByte(CString text);
CString TestHexBit(CString text, int bit);
CString SetHexBit(CString text, int bit);
CString ClearHexBit(CString text, int bit);
// The XOR of every byte of the text, as two upper-case hex digits ("00" for no bytes).
CString FrameChecksum(CString text);

// The digit value that HexToInt gives a byte: 0-9 and upper-case A-F count, every other
// byte is 0.
inline unsigned int HexDigitValue(unsigned char ch) noexcept {
  if (ch >= '0' && ch <= '9') return ch - '0';
  if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
  return 0;
}

// The same readings over a view, for callers that read fields in place. HexToInt is
// inline: every value decoded from a reply passes through it.
inline int HexToInt(TextRange chars) noexcept {
  // Weights beyond 16^7 are 0 modulo 2^32, so only the last eight characters can count.
  unsigned int value = 0;
  unsigned int weight = 1;
  for (int i = chars.Count - 1; i >= 0 && weight != 0; --i) {
    value += HexDigitValue(static_cast<unsigned char>(chars.Chars[i])) * weight;
    weight <<= 4;
  }
  return static_cast<int>(value);
}

unsigned char XorOfBytes(TextRange chars) noexcept;
// Bit (bit mod 32) of value.
bool HexBitIsSet(int value, int bit) noexcept;

// Writes the low 4 x digitCount bits of value as digitCount upper-case hex digits into
// out (no terminator): the "00%X" / "0000%X" rule, cut to the last digitCount digits.
void WriteFixedWidthHex(unsigned int value, int digitCount, char* out) noexcept;
// The same as a text.
CString FixedWidthHex(unsigned int value, int digitCount);
