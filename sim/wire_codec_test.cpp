#include "sim/wire_codec.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace sim {
namespace {

struct WordCase {
  double Value;
  const char* Wire;
  double ReadBack;
};

TEST(WireCodecTest, SignedWordTravelsSignMagnitudeLowByteFirst) {
  const WordCase cases[] = {
      {0, "0000", 0},           {1, "0100", 1},           {300, "2C01", 300},
      {-300, "2C81", -300},     {-1, "0180", -1},         {32767, "FF7F", 32767},
      {-32767, "FFFF", -32767}, {1234, "D204", 1234},     {-120, "7880", -120},
      {299.6, "2C01", 300},     {-299.5, "2C81", -300},    // the instrument rounds
      {40000, "FF7F", 32767},   {-40000, "FFFF", -32767},  // held at the ends of the range
  };
  for (const WordCase& c : cases) {
    EXPECT_EQ(EncodeSignedWordWire(c.Value), c.Wire) << c.Value;
    EXPECT_EQ(DecodeSignedWordWire(c.Wire), c.ReadBack) << c.Wire;
  }
  // Bit 15 alone is a negative zero, which reads as 0.
  EXPECT_EQ(DecodeSignedWordWire("0080"), 0.0);
}

struct FloatCase {
  double Value;
  const char* Text;
  double ReadBack;
};

TEST(WireCodecTest, PackedFloatPinnedExamples) {
  const FloatCase cases[] = {
      {300.0, "09960000", 300.0},
      {-300.0, "89960000", -300.0},
      {0.1, "43CCCCCC", 0.09999999403953552},
      {-0.75, "80C00000", -0.75},
      {12.5, "04C80000", 12.5},
      {1.0, "01800000", 1.0},
      {-1.0, "81800000", -1.0},
      {0.5, "00800000", 0.5},
      {0.25, "41800000", 0.25},
      {21.5, "05AC0000", 21.5},
      {32768.0, "10800000", 32768.0},
      {0.0, "00000000", 0.0},
      {-0.0, "00000000", 0.0},
  };
  for (const FloatCase& c : cases) {
    EXPECT_EQ(EncodePackedFloat(c.Value), c.Text) << c.Value;
    EXPECT_EQ(DecodePackedFloat(c.Text), c.ReadBack) << c.Text;
  }
  EXPECT_EQ(DecodePackedFloat("C1800000"), -0.25);
}

TEST(WireCodecTest, PackedFloatOutOfRangeIsHeldOrZero) {
  EXPECT_EQ(EncodePackedFloat(std::ldexp(1.0, 63)), "3FFFFFFF");
  EXPECT_EQ(EncodePackedFloat(-INFINITY), "BFFFFFFF");
  EXPECT_EQ(EncodePackedFloat(1e-20), "00000000");
  EXPECT_EQ(EncodePackedFloat(NAN), "00000000");
}

// Every encoded value is normalised (first mantissa byte 80..FF), cut rather than rounded,
// and reads back within one unit of the 24-bit mantissa.
TEST(WireCodecTest, PackedFloatRoundTripSweep) {
  std::mt19937 generator(7);
  std::uniform_real_distribution<double> mantissa(0.5, 1.0);
  std::uniform_int_distribution<int> exponent(-60, 60);
  for (int i = 0; i < 20000; ++i) {
    const double value = std::ldexp(mantissa(generator), exponent(generator)) * (i % 2 ? -1 : 1);
    const std::string text = EncodePackedFloat(value);
    ASSERT_EQ(text.size(), 8u);
    EXPECT_GE(*ParseUpperHex(text.substr(2, 2)), 0x80u) << text;
    const double back = *DecodePackedFloat(text);
    EXPECT_LE(std::fabs(back), std::fabs(value)) << value;
    EXPECT_LT(std::fabs(value - back), std::ldexp(std::fabs(value), -23)) << value;
    EXPECT_EQ(EncodePackedFloat(back), text) << value;
  }
}

TEST(WireCodecTest, ByteIsRoundedAndHeldInRange) {
  EXPECT_EQ(EncodeByte(200), "C8");
  EXPECT_EQ(EncodeByte(29.6), "1E");
  EXPECT_EQ(EncodeByte(-3), "00");
  EXPECT_EQ(EncodeByte(300), "FF");
  EXPECT_EQ(DecodeByte("FF"), 255.0);
}

TEST(WireCodecTest, DecodersRefuseWhatTheInstrumentNeverWrites) {
  EXPECT_FALSE(DecodeSignedWordWire("2c01"));  // lower case
  EXPECT_FALSE(DecodeSignedWordWire("2C0"));
  EXPECT_FALSE(DecodePackedFloat("0000"));
  EXPECT_FALSE(DecodeByte("G0"));
  EXPECT_FALSE(DecodeWidth(3, "000000"));
  EXPECT_EQ(EncodeWidth(3, 1.0), "");
}

TEST(WireCodecTest, ChecksumIsXorInUpperCaseHex) {
  EXPECT_EQ(Checksum(""), "00");
  EXPECT_EQ(Checksum("A"), "41");
  EXPECT_EQ(Checksum("01RD"), "17");
  EXPECT_EQ(Checksum("01RE2C01"), "66");
  EXPECT_EQ(Checksum("\xFF"), "FF");
}

struct CheckCase {
  const char* Reply;
  bool Passes;
};

// The acceptance rule a host applies to replies, short and malformed ones included.
TEST(WireCodecTest, ReplyPassesCheckFollowsTheHostsRule) {
  const CheckCase cases[] = {
      {"@01RE2C0166\r", true},
      {"@01RE2C0167\r", false},
      {"@01RD002C01000005AC000000000000000000000000000000000000000000000000000000000060\r", true},
      {"@01RE2c0166\r", false},  // data in lower case: the sum no longer matches
      {"@01REC86D\r", true},
      {"@01REC86d\r", false},  // the right checksum in lower case
      {"@01RE2C0166", false},  // without the CR the wrong characters are compared
      {"", false},
      {"0", false},
      {"00", true},
      {"00x", true},
      {"x00x", true},
      {"x01x", false},
  };
  for (const CheckCase& c : cases) EXPECT_EQ(ReplyPassesCheck(c.Reply), c.Passes) << c.Reply;
}

}  // namespace
}  // namespace sim
