/*
 * Runs ParseDecimalNumber over a table of accepted and refused texts, checking after each that the
 * output holds the number or still the preset 77.
 */
#include "common/decimal_number.h"

#include <gtest/gtest.h>

namespace {

TEST(DecimalNumber, ReadsTheWholeTextAsAFiniteNumber) {
  struct Case {
    // A std::string, so that a row can hold a NUL by giving its length.
    std::string Text;
    bool Read;
    double Value;
  };
  const Case cases[] = {
      {"1.5", true, 1.5},
      {"-2e3", true, -2000},
      {"0", true, 0},
      {"0x1p-3", true, 0.125},
      {"", false, 0},
      {"1.5junk", false, 0},
      {std::string("1.5\0junk", 8), false, 0},  // the check once stopped at the NUL
      {std::string("1.5\0", 4), false, 0},
      {"1.5 ", false, 0},
      {"inf", false, 0},
      {"nan", false, 0},
      {"1e999", false, 0},   // infinity
      {"1e-999", false, 0},  // would read as 0
      {"-", false, 0},
  };
  for (const Case& c : cases) {
    double value = 77;
    EXPECT_EQ(ParseDecimalNumber(c.Text, &value), c.Read) << c.Text;
    EXPECT_EQ(value, c.Read ? c.Value : 77) << c.Text;
  }
}

}  // namespace
