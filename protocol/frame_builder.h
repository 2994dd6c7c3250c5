// FrameBuilder: puts a command frame together in place and makes it one text.
//
// Frame shape (both directions): "@", the body (device number as two hex digits, the
// command letters, the payload), the checksum, the terminator CR. The checksum is the XOR
// of every body character, as two upper-case hex digits. The terminator is the byte that
// HexToByte reads from "D".
#pragma once

#include "platform/classlib/cstring.h"

constexpr char FrameStart = '@';
constexpr char FrameTerminator = 0x0D;

class FrameBuilder {
 public:
  FrameBuilder() noexcept;
  void Append(const char* letters) noexcept;
  // value cut to its last digitCount hex digits, as "00%X" / "0000%X" and the last ones.
  void AppendHex(unsigned int value, int digitCount) noexcept;
  void Append(const char* bytes, int count) noexcept;
  // The whole frame: start, body, checksum, terminator.
  CString Finish() const;

 private:
  // Room for the longest command frame (a W4 frame is 20 bytes) with some to spare;
  // anything beyond it is dropped rather than written past the end.
  static constexpr int Capacity = 40;

  char chars_[Capacity];
  int count_;
};
