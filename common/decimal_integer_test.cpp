/*
 * Checks ParseDecimalInteger with a table of texts, each with its range and expected result, run
 * through one parameterized body. The body presets the output to 77, so a refused text must also
 * leave the output alone. The rows cover the caller's limits, the 64-bit limits, lengths at which
 * the sum would wrap, and malformed texts. Texts with a NUL byte have a test of their own, since a
 * C string in the table would end there.
 */
#include "common/decimal_integer.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

struct DecimalCase {
  const char* Text;
  long long Lowest;
  long long Highest;
  DecimalParse Expected;
  // Rows that expect a refusal put 0 here, and it is not compared.
  long long Value;  // when Parsed
};

class DecimalIntegerTest : public testing::TestWithParam<DecimalCase> {};

TEST_P(DecimalIntegerTest, ReadsSignAndDigitsOnlyWithinTheRange) {
  const DecimalCase& c = GetParam();
  // No row parses to 77, so an unwanted write can't go unnoticed.
  long long value = 77;
  EXPECT_EQ(ParseDecimalInteger(c.Text, c.Lowest, c.Highest, &value), c.Expected) << c.Text;
  EXPECT_EQ(value, c.Expected == DecimalParse::Parsed ? c.Value : 77) << c.Text;
}

// Held as long long, so a row such as 2147483648 tests the caller's range well inside 64 bits.
constexpr long long IntMin = -2147483648LL;
constexpr long long IntMax = 2147483647LL;
constexpr long long Int64Min = LLONG_MIN;
constexpr long long Int64Max = LLONG_MAX;

// For 18446744073709551621 the magnitude after 19 digits is 1844674407370955162, above (2^63 - 1)
// / 10 = 922337203685477580, so the last digit is refused before it can wrap the sum to 5. For
// 9223372036854775808 the last step is allowed, as 922337203685477580 equals (2^63 - 8) / 10; the
// result is exactly 2^63, which only a minus sign makes valid.
INSTANTIATE_TEST_SUITE_P(
    Cases, DecimalIntegerTest,
    testing::Values(
        DecimalCase{"42", 0, IntMax, DecimalParse::Parsed, 42},
        DecimalCase{"+7", 0, IntMax, DecimalParse::Parsed, 7},
        DecimalCase{"-2147483648", IntMin, IntMax, DecimalParse::Parsed, IntMin},
        DecimalCase{"2147483648", IntMin, IntMax, DecimalParse::OutOfRange, 0},
        DecimalCase{"-1", 0, IntMax, DecimalParse::OutOfRange, 0},
        // Far past 64 bits: out of range, not wrapped into it.
        DecimalCase{"99999999999999999999999", 0, IntMax, DecimalParse::OutOfRange, 0},
        DecimalCase{"9223372036854775808", IntMin, IntMax, DecimalParse::OutOfRange, 0},
        // 19 digits: the 64-bit limits are exact, one past them is refused.
        DecimalCase{"9223372036854775807", Int64Min, Int64Max, DecimalParse::Parsed, Int64Max},
        DecimalCase{"-9223372036854775808", Int64Min, Int64Max, DecimalParse::Parsed, Int64Min},
        DecimalCase{"9223372036854775808", Int64Min, Int64Max, DecimalParse::OutOfRange, 0},
        DecimalCase{"-9223372036854775809", Int64Min, Int64Max, DecimalParse::OutOfRange, 0},
        DecimalCase{"1000000000000000000", Int64Min, Int64Max, DecimalParse::Parsed,
                    1000000000000000000LL},
        // 20 digits around 2^64, where magnitude * 10 + digit wraps: 2^64 + 5
        // once read as 5, 2^64 + 1 as 1, 2^64 as 0.
        DecimalCase{"18446744073709551621", 0, 255, DecimalParse::OutOfRange, 0},
        DecimalCase{"18446744073709551617", 0, IntMax, DecimalParse::OutOfRange, 0},
        DecimalCase{"18446744073709551616", Int64Min, Int64Max, DecimalParse::OutOfRange, 0},
        DecimalCase{"18446744073709551615", Int64Min, Int64Max, DecimalParse::OutOfRange, 0},
        DecimalCase{"-18446744073709551617", Int64Min, Int64Max, DecimalParse::OutOfRange, 0},
        DecimalCase{"10000000000000000000", Int64Min, Int64Max, DecimalParse::OutOfRange, 0},
        // 40 digits: refused however they would wrap; leading zeros are exact.
        DecimalCase{"1844674407370955161618446744073709551621", 0, 255, DecimalParse::OutOfRange,
                    0},
        DecimalCase{"-3402823669209384634633746074317682114560", Int64Min, Int64Max,
                    DecimalParse::OutOfRange, 0},
        DecimalCase{"0000000000000000000000000000000000000042", 0, 255, DecimalParse::Parsed, 42},
        DecimalCase{"-000000000000000000009223372036854775808", Int64Min, Int64Max,
                    DecimalParse::Parsed, Int64Min},
        DecimalCase{"", 0, IntMax, DecimalParse::NotAnInteger, 0},
        DecimalCase{"-", IntMin, IntMax, DecimalParse::NotAnInteger, 0},
        DecimalCase{" 5", 0, IntMax, DecimalParse::NotAnInteger, 0},
        DecimalCase{"5x", 0, IntMax, DecimalParse::NotAnInteger, 0},
        DecimalCase{"0x10", 0, IntMax, DecimalParse::NotAnInteger, 0},
        DecimalCase{"--5", IntMin, IntMax, DecimalParse::NotAnInteger, 0},
        // A letter after too many digits is named as what it is.
        DecimalCase{"99999999999999999999x", 0, IntMax, DecimalParse::NotAnInteger, 0}));

// A NUL inside the text is a character like any other: "5", NUL, "7" is no integer.
TEST(DecimalIntegerNul, ReadsNothingPastANulByte) {
  long long value = 77;
  // The length 3 keeps the NUL in the string, and the literal is split because "\07" would be a
  // single octal escape.
  EXPECT_EQ(ParseDecimalInteger(std::string("5\0"
                                            "7",
                                            3),
                                0, IntMax, &value),
            DecimalParse::NotAnInteger);
  EXPECT_EQ(ParseDecimalInteger(std::string("5\0", 2), 0, IntMax, &value),
            DecimalParse::NotAnInteger);
  // One check covers both calls, as neither may write.
  EXPECT_EQ(value, 77);
}

}  // namespace
