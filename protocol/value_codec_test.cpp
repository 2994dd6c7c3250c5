#include "protocol/value_codec.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <string>

namespace {

CString Text(const std::string& bytes) {
  return CString(bytes.data(), static_cast<int>(bytes.size()));
}

std::string Bytes(const CString& text) {
  return std::string(text.GetString(), static_cast<std::size_t>(text.GetLength()));
}

std::string Hex4(unsigned int value) {
  char digits[5];
  std::snprintf(digits, sizeof digits, "%04X", value & 0xFFFFu);
  return digits;
}

TEST(PackedFloatTest, WritesAndReadsTheListedValues) {
  struct Case {
    double value;
    std::string written;
    double readBack;
  };
  const double infinity = std::numeric_limits<double>::infinity();
  const Case cases[] = {
      {1.0, "01800000", 1.0},
      {-1.0, "81800000", -1.0},
      {-0.75, "80C00000", -0.75},
      {0.5, "00800000", 0.5},
      {0.25, "41800000", 0.25},
      {0.1, "43CCCCCC", 0.09999999403953552},
      {12.5, "04C80000", 12.5},
      {300.0, "09960000", 300.0},
      {-300.0, "89960000", -300.0},
      {32768.0, "10800000", 32768.0},
      // Above the 0.49999 threshold: no scaling step, mantissa byte 1 is 7F.
      {0.4999949, "007FFFAA", 0.4999948740005493},
      // Doubling stops as soon as the fraction is above 0.49999, short of 0.5.
      {0.4999949 / 8, "437FFFAA", 0.4999948740005493 / 8},
      {0.0, "0000", 0.0},
      {-0.0, "0000", 0.0},
      {1e-20, "0000", 0.0},
      {std::ldexp(1.0, 63), "0000", 0.0},
      {infinity, "0000", 0.0},
      {-infinity, "0000", 0.0},
      {std::numeric_limits<double>::quiet_NaN(), "0000", 0.0},
      {std::numeric_limits<double>::max(), "0000", 0.0},
      {std::numeric_limits<double>::denorm_min(), "0000", 0.0},
      // The largest and smallest magnitudes that still fit in 63 steps.
      {std::nextafter(std::ldexp(1.0, 63), 0.0), "3FFFFFFF", std::ldexp(16777215.0, 39)},
      {std::ldexp(0.5, -63), "7F800000", std::ldexp(0.5, -63)},
  };
  for (const Case& c : cases) {
    const CString written = EncodePackedFloat(c.value);
    EXPECT_EQ(Bytes(written), c.written) << "value " << c.value;
    EXPECT_EQ(DecodePackedFloat(written), c.readBack) << "value " << c.value;
  }
}

TEST(PackedFloatTest, ReadsEachExponentBitAndShortTexts) {
  struct Case {
    std::string text;
    double expected;
  };
  const Case cases[] = {
      {"C1800000", -0.25},  // e = 1, exponent negative, value negative, r = 0.5
      {"3F800000", std::ldexp(0.5, 63)},
      {"7F800000", std::ldexp(0.5, -63)},
      {"FF000000", 0.0},  // a zero mantissa whatever the exponent byte
      {"0000", 0.0},
      {"", 0.0},
      {"0180", 0.5 * 2},      // missing pairs read as 0
      {"018000000000", 1.0},  // characters after the eighth are not read
      {"01800001", (0x800001 / 16777216.0) * 2},
      {"01c00000", 0.0},  // lower-case digits read as 0
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DecodePackedFloat(Text(c.text)), c.expected) << "text '" << c.text << "'";
  }
}

// Across the whole exponent range the decoded value is the input cut (not rounded) to 24
// significant bits. Fractions above 0.99998 are left out below 0.5, where doubling stops
// one step early at the 0.49999 threshold (the 0.4999949 row above covers that band).
TEST(PackedFloatTest, DecodedValueIsTheInputCutTo24BitsAcrossTheExponentRange) {
  std::mt19937_64 random(20240611);
  std::uniform_real_distribution<double> fractions(0.5, 0.99998);
  for (int exponent = -63; exponent <= 63; ++exponent) {
    for (int sample = 0; sample < 200; ++sample) {
      const double fraction = sample == 0 ? 0.5 : fractions(random);
      const double cut = std::ldexp(std::trunc(std::ldexp(fraction, 24)), exponent - 24);
      for (const double sign : {1.0, -1.0}) {
        const double value = sign * std::ldexp(fraction, exponent);
        const CString written = EncodePackedFloat(value);
        ASSERT_EQ(written.GetLength(), 8) << value;
        ASSERT_EQ(DecodePackedFloat(written), sign * cut) << "value " << value;
      }
    }
  }
  // One step further either way needs 64 steps.
  EXPECT_EQ(Bytes(EncodePackedFloat(std::ldexp(0.75, 64))), "0000");
  EXPECT_EQ(Bytes(EncodePackedFloat(std::ldexp(0.75, -64))), "0000");
}

TEST(SignedWordTest, WritesAndReadsTheListedValues) {
  struct Case {
    int value;
    std::string valueOrder;
    std::string wireOrder;
    int readBack;
  };
  const Case cases[] = {
      {0, "0000", "0000", 0},       {1, "0001", "0100", 1},       {300, "012C", "2C01", 300},
      {-300, "812C", "2C81", -300}, {-1, "8001", "0180", -1},     {32767, "7FFF", "FF7F", 32767},
      {32768, "8000", "0080", 0},   {-32768, "8000", "0080", 0},  {40000, "9C40", "409C", -7232},
      {65536, "0000", "0000", 0},   {INT_MIN, "8000", "0080", 0}, {INT_MAX, "FFFF", "FFFF", -32767},
  };
  for (const Case& c : cases) {
    const CString valueOrder = EncodeSignedWord(c.value);
    EXPECT_EQ(Bytes(valueOrder), c.valueOrder) << "value " << c.value;
    const CString wire = SwapHexBytes(valueOrder);
    EXPECT_EQ(Bytes(wire), c.wireOrder) << "value " << c.value;
    EXPECT_EQ(DecodeSignedWord(wire), c.readBack) << "value " << c.value;
  }
}

TEST(SignedWordTest, SwapsWhatIsThereAndReadsLowerCaseAsZero) {
  EXPECT_EQ(Bytes(SwapHexBytes("ABC")), "CAB");
  EXPECT_EQ(Bytes(SwapHexBytes("A")), "A");
  EXPECT_EQ(Bytes(SwapHexBytes("")), "");
  EXPECT_EQ(Bytes(SwapHexBytes("ABCDEF")), "CDAB");
  EXPECT_EQ(DecodeSignedWord("2c01"), 288);
  EXPECT_EQ(DecodeSignedWord("2C"), 44);
  EXPECT_EQ(DecodeSignedWord(""), 0);
}

// Every value from -65536 to 65536 against a sign-magnitude model of the 16-bit word.
TEST(SignedWordTest, EveryValueRoundTripsThroughTheWireOrder) {
  for (int value = -65536; value <= 65536; ++value) {
    const unsigned int magnitude = static_cast<unsigned int>(value < 0 ? -value : value);
    const unsigned int word = (magnitude & 0xFFFFu) | (value < 0 ? 0x8000u : 0u);
    const std::string valueOrder = Hex4(word);
    const std::string wire = valueOrder.substr(2, 2) + valueOrder.substr(0, 2);
    const int readBack =
        (word & 0x8000u) ? -static_cast<int>(word & 0x7FFFu) : static_cast<int>(word & 0x7FFFu);

    const CString encoded = EncodeSignedWord(value);
    ASSERT_EQ(Bytes(encoded), valueOrder) << value;
    ASSERT_EQ(Bytes(SwapHexBytes(encoded)), wire) << value;
    char inPlace[4];
    WriteSignedWordWireOrder(value, inPlace);
    ASSERT_EQ(std::string(inPlace, 4), wire) << value;
    ASSERT_EQ(DecodeSignedWord(Text(wire)), readBack) << value;
    if (value >= -32767 && value <= 32767) {
      ASSERT_EQ(readBack, value);
    }
  }
}

TEST(DecodeFieldTest, ReadsAFieldOnlyBetweenIndexFiveAndTheChecksum) {
  // 12 characters: "@01RD", 2C01 at indices 5 to 8, checksum, CR.
  const CString reply = "@01RD2C0167\r";
  struct Case {
    int width;
    int start;
    double expected;
  };
  const Case cases[] = {
      {2, 5, 300.0},         {1, 5, 44.0},          {4, 5, NoValue},  // 5 + 8 exceeds 12 - 3
      {1, 4, NoValue},       {3, 5, NoValue},       {1, 7, 1.0},  // ends right before the checksum
      {2, 6, NoValue},                                            // would take a checksum digit
      {0, 5, NoValue},       {-1, 5, NoValue},      {INT_MIN, 5, NoValue},
      {INT_MAX, 5, NoValue}, {1, INT_MAX, NoValue}, {1, INT_MIN, NoValue},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DecodeField(reply, c.width, c.start), c.expected)
        << "width " << c.width << ", start " << c.start;
  }
  EXPECT_EQ(DecodeField("@01RD09960000AA\r", 4, 5), 300.0);
  EXPECT_EQ(DecodeField("", 1, 5), NoValue);
}

}  // namespace
