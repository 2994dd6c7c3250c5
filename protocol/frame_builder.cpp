/*
 * Collects a frame in a fixed array behind the start character, then closes a copy of it with
 * checksum and terminator.
 */
#include "protocol/frame_builder.h"

#include <cstring>

#include "protocol/hex_text.h"

FrameBuilder::FrameBuilder() noexcept : count_(1) { chars_[0] = FrameStart; }

void FrameBuilder::Append(const char* bytes, int count) noexcept {
  // Three places stay free for the checksum and the terminator.
  const int room = Capacity - 3 - count_;
  // With 35 characters stored, room is 2, so a four-digit field keeps only its first two.
  if (count > room) count = room;
  std::memcpy(chars_ + count_, bytes, static_cast<std::size_t>(count));
  count_ += count;
}

void FrameBuilder::Append(const char* letters) noexcept {
  Append(letters, static_cast<int>(std::strlen(letters)));
}

void FrameBuilder::AppendHex(unsigned int value, int digitCount) noexcept {
  // digitCount must stay within these eight places; WriteFixedWidthHex checks no bounds.
  char digits[8];
  WriteFixedWidthHex(value, digitCount, digits);
  Append(digits, digitCount);
}

CString FrameBuilder::Finish() const {
  char frame[Capacity];
  std::memcpy(frame, chars_, static_cast<std::size_t>(count_));
  // The start character is left out: for "@01RD" the XOR covers "01RD" and gives 17.
  const unsigned char checksum = XorOfBytes(TextRange{chars_ + 1, count_ - 1});
  WriteFixedWidthHex(checksum, 2, frame + count_);
  frame[count_ + 2] = FrameTerminator;
  return CString(frame, count_ + 3);
}
