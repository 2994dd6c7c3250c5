#include "protocol/channel_number.h"

namespace {

// atoi over a few characters of a "%d" text: an optional sign, then digits up to the
// first other character. At most three digits are read, so nothing can overflow.
int LeadingDecimalValue(const char* chars, int count) noexcept {
  int i = 0;
  bool negative = false;
  if (i < count && (chars[i] == '-' || chars[i] == '+')) negative = chars[i++] == '-';
  int value = 0;
  for (; i < count && chars[i] >= '0' && chars[i] <= '9'; ++i)
    value = value * 10 + (chars[i] - '0');
  return negative ? -value : value;
}

}  // namespace

ChannelNumberText DecimalText(int channelNumber) noexcept {
  // As "%d" writes it; the magnitude is unsigned so that the most negative number has one.
  unsigned int magnitude = channelNumber < 0 ? 0u - static_cast<unsigned int>(channelNumber)
                                             : static_cast<unsigned int>(channelNumber);
  char reversed[10];
  int digits = 0;
  do {
    reversed[digits++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);

  ChannelNumberText text;
  text.Length = 0;
  if (channelNumber < 0) text.Chars[text.Length++] = '-';
  while (digits > 0) text.Chars[text.Length++] = reversed[--digits];
  text.Chars[text.Length] = '\0';
  return text;
}

bool HasFourCharacters(const ChannelNumberText& text) noexcept { return text.Length == 4; }

int WidthDigit(const ChannelNumberText& text) noexcept {
  return LeadingDecimalValue(text.Chars, text.Length < 1 ? text.Length : 1);
}

int ChannelAddress(const ChannelNumberText& text) noexcept {
  const int count = text.Length < 3 ? text.Length : 3;
  return LeadingDecimalValue(text.Chars + text.Length - count, count);
}

ChannelNumberParts SplitChannelNumber(int channelNumber) noexcept {
  // Four digits: the first is the width digit, the last three the address.
  if (channelNumber >= 1000 && channelNumber <= 9999) {
    return ChannelNumberParts{channelNumber / 1000, channelNumber % 1000};
  }
  const ChannelNumberText text = DecimalText(channelNumber);
  return ChannelNumberParts{WidthDigit(text), ChannelAddress(text)};
}
