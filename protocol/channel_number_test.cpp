/*
 * Checks the channel number split in three ways: against a table of worked cases, by comparing the
 * arithmetic shortcut in SplitChannelNumber with the text-reading functions, and by comparing
 * DecimalText with snprintf. The text is the reference throughout, so the last test supports the
 * other two. Dense loops cover the small numbers, and a coarse stride samples the rest of the int
 * range.
 */
#include "protocol/channel_number.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <string>

namespace {

TEST(ChannelNumberTest, SplitsTheDecimalTextIntoWidthDigitAndAddress) {
  struct Case {
    int channel;
    std::string text;
    bool fourCharacters;
    int width;
    int address;
  };
  // For 12345 the width reads "1" and the address the last three characters, "345". For -12 the
  // width reads only the sign, giving 0, while the address reads the whole text, sign included,
  // giving -12.
  const Case cases[] = {
      {2006, "2006", true, 2, 6},
      {4999, "4999", true, 4, 999},
      {1000, "1000", true, 1, 0},
      {-123, "-123", true, 0, 123},  // a minus sign reads as width 0
      {123, "123", false, 1, 123},
      {12345, "12345", false, 1, 345},
      {99, "99", false, 9, 99},  // a short text serves whole as the address text
      {0, "0", false, 0, 0},
      {-5, "-5", false, 0, -5},
      {-12, "-12", false, 0, -12},
      {INT_MAX, "2147483647", false, 2, 647},
      {INT_MIN, "-2147483648", false, 0, 648},
  };
  for (const Case& c : cases) {
    const ChannelNumberText text = DecimalText(c.channel);
    EXPECT_EQ(std::string(text.Chars, static_cast<std::size_t>(text.Length)), c.text);
    EXPECT_EQ(HasFourCharacters(text), c.fourCharacters) << c.channel;
    EXPECT_EQ(WidthDigit(text), c.width) << c.channel;
    EXPECT_EQ(ChannelAddress(text), c.address) << c.channel;
  }
}

TEST(ChannelNumberTest, SplittingAgreesWithReadingTheText) {
  // ASSERT_EQ returns from this lambda only, so a mismatch ends the check of that one number and
  // the loops go on.
  auto expectSameParts = [](int channel) {
    const ChannelNumberText text = DecimalText(channel);
    const ChannelNumberParts parts = SplitChannelNumber(channel);
    ASSERT_EQ(parts.Width, WidthDigit(text)) << channel;
    ASSERT_EQ(parts.Address, ChannelAddress(text)) << channel;
  };
  // Every number near and inside the four-digit range that is split by arithmetic.
  for (int channel = -11000; channel <= 11000; ++channel) expectSameParts(channel);
  // The stride of 8164489 gives some 500 samples; the long long counter can step past INT_MAX
  // without overflowing.
  for (long long value = INT_MIN; value <= INT_MAX; value += 7919 * 1031) {
    expectSameParts(static_cast<int>(value));
  }
  // The stride can miss the ends of the range, so they are named here.
  for (int channel : {INT_MIN, INT_MIN + 1, INT_MAX, 99999, 100000}) expectSameParts(channel);
}

TEST(ChannelNumberTest, TheTextIsWhatPercentDWrites) {
  for (long long value = INT_MIN; value <= INT_MAX; value += 7919 * 1031) {
    char expected[16];
    std::snprintf(expected, sizeof expected, "%d", static_cast<int>(value));
    const ChannelNumberText text = DecimalText(static_cast<int>(value));
    ASSERT_STREQ(text.Chars, expected);
  }
  for (int value = -10000; value <= 10000; ++value) {
    char expected[16];
    std::snprintf(expected, sizeof expected, "%d", value);
    ASSERT_STREQ(DecimalText(value).Chars, expected);
  }
}

}  // namespace
