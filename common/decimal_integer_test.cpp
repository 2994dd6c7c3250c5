/*
 * Runs ParseDecimalInteger over a table of texts and ranges, one test for each row. A row gives
 * the expected outcome and, for Parsed, the number. Refusals are also checked for leaving the
 * output variable alone.
 */
#include "common/decimal_integer.h"

#include <gtest/gtest.h>

namespace {

struct DecimalCase {
  const char* Text;
  long long Lowest;
  long long Highest;
  DecimalParse Expected;
  long long Value;  // when Parsed
};

class DecimalIntegerTest : public testing::TestWithParam<DecimalCase> {};

TEST_P(DecimalIntegerTest, ReadsSignAndDigitsOnlyWithinTheRange) {
  const DecimalCase& c = GetParam();
  // No row expects 77, so finding it afterwards proves that nothing was written.
  long long value = 77;
  EXPECT_EQ(ParseDecimalInteger(c.Text, c.Lowest, c.Highest, &value), c.Expected) << c.Text;
  EXPECT_EQ(value, c.Expected == DecimalParse::Parsed ? c.Value : 77) << c.Text;
}

// The limits of a 32-bit int, held as long long so that the rows can also go one past them:
// 2147483648 is refused for the range, not for its size in 64 bits.
constexpr long long IntMin = -2147483648LL;
constexpr long long IntMax = 2147483647LL;

// The magnitude of 9223372036854775808 is exactly 2^63, which only a negative number may have, so
// the parser refuses it before comparing it with the range.
INSTANTIATE_TEST_SUITE_P(
    Cases, DecimalIntegerTest,
    testing::Values(DecimalCase{"42", 0, IntMax, DecimalParse::Parsed, 42},
                    DecimalCase{"+7", 0, IntMax, DecimalParse::Parsed, 7},
                    DecimalCase{"-2147483648", IntMin, IntMax, DecimalParse::Parsed, IntMin},
                    DecimalCase{"2147483648", IntMin, IntMax, DecimalParse::OutOfRange, 0},
                    DecimalCase{"-1", 0, IntMax, DecimalParse::OutOfRange, 0},
                    // Far past 64 bits: out of range, not wrapped into it.
                    DecimalCase{"99999999999999999999999", 0, IntMax, DecimalParse::OutOfRange, 0},
                    DecimalCase{"9223372036854775808", IntMin, IntMax, DecimalParse::OutOfRange, 0},
                    DecimalCase{"", 0, IntMax, DecimalParse::NotAnInteger, 0},
                    DecimalCase{"-", IntMin, IntMax, DecimalParse::NotAnInteger, 0},
                    DecimalCase{" 5", 0, IntMax, DecimalParse::NotAnInteger, 0},
                    DecimalCase{"5x", 0, IntMax, DecimalParse::NotAnInteger, 0},
                    DecimalCase{"0x10", 0, IntMax, DecimalParse::NotAnInteger, 0},
                    // A letter after too many digits is named as what it is.
                    DecimalCase{"99999999999999999999x", 0, IntMax, DecimalParse::NotAnInteger,
                                0}));

}  // namespace
