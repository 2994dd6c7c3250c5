// The channel number convention of the three commands.
//
// A channel number's decimal text ("%d", minus sign included) has four characters: the
// first is the WidthDigit (the value's width in bytes: 1, 2 or 4), the last three the
// ChannelAddress (0 to 999). Channel 2006 is a two-byte value at address 6. Both parts are
// read as atoi reads those characters, so a leading minus sign gives width 0, and a text
// shorter than three characters serves whole as the address text (99: address 99, width
// digit 9). Which lengths are accepted is each frame builder's check.
#pragma once

struct ChannelNumberText {
  char Chars[12];  // long enough for "-2147483648"
  int Length;
};

ChannelNumberText DecimalText(int channelNumber) noexcept;
bool HasFourCharacters(const ChannelNumberText& text) noexcept;
int WidthDigit(const ChannelNumberText& text) noexcept;
int ChannelAddress(const ChannelNumberText& text) noexcept;

// Both parts of a channel number at once, exactly as WidthDigit and ChannelAddress read
// its text. The usual numbers (1000 to 9999) are split by arithmetic, without the text.
struct ChannelNumberParts {
  int Width;
  int Address;
};
ChannelNumberParts SplitChannelNumber(int channelNumber) noexcept;
