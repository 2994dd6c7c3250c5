// The numbers' quick paths against their references (std::to_chars and snprintf), where
// the quick paths decide: integral doubles (fixed or scientific), readings of every
// magnitude with seven digits, and the near ties that are left to the exact conversion.
#include "host/base/number_text.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

std::string Shortest(double value) {
  std::string text;
  AppendShortest(&text, value);
  return text;
}

std::string SevenDigits(double value) {
  std::string text;
  AppendSevenDigits(&text, value);
  return text;
}

std::string ToChars(double value) {
  char buffer[32];
  return std::string(buffer, std::to_chars(buffer, buffer + sizeof buffer, value).ptr);
}

std::string Printf(double value) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.7g", value);
  return buffer;
}

// Integers where the shortest form's two notations trade places (100000 is "1e+05",
// 120000 "120000"), powers of ten and their neighbours, the ends of int's range and
// beyond.
std::vector<double> IntegralSamples() {
  std::vector<double> samples = {2147483647.0, -2147483647.0, 2147483648.0, -2147483648.0,
                                 9007199254740993.0, 1e15, 1e16, 1e22};
  for (double power = 1; power < 1e12; power *= 10) {
    for (double digit = 1; digit <= 9; ++digit) {
      for (double offset : {-1.0, 0.0, 1.0}) {
        for (double sign : {1.0, -1.0}) {
          samples.push_back(sign * (digit * power + offset));
          samples.push_back(sign * (digit * power + offset * power / 10));
        }
      }
    }
  }
  return samples;
}

TEST(NumberTextTest, IntegralDoublesAreWrittenAsToCharsWritesThem) {
  for (double value : IntegralSamples()) {
    EXPECT_EQ(Shortest(value), ToChars(value)) << ToChars(value);
    EXPECT_EQ(SevenDigits(value), Printf(value)) << Printf(value);
  }
  for (int value = -300000; value <= 300000; ++value) {
    ASSERT_EQ(Shortest(value), ToChars(value));
    ASSERT_EQ(SevenDigits(value), Printf(value));
  }
}

TEST(NumberTextTest, ZeroAndValuesThatAreNoNumberKeepTheirSign) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double infinity = std::numeric_limits<double>::infinity();
  const struct {
    double Value;
    const char* Text;
  } cases[] = {{0.0, "0"}, {-0.0, "-0"},         {infinity, "inf"},
               {-infinity, "-inf"}, {nan, "nan"}, {-nan, "-nan"}};
  for (const auto& c : cases) {
    EXPECT_EQ(Shortest(c.Value), c.Text);
    EXPECT_EQ(SevenDigits(c.Value), c.Text);
  }
}

// Readings as instruments give them, over every magnitude "%.7g" writes without an
// exponent and across its edges, and decimal halves at the seventh digit, exactly
// representable or not: a tie goes to the even digit, a near tie by its exact value.
TEST(NumberTextTest, SevenDigitsAreWhatPrintfWrites) {
  std::mt19937_64 random(7);
  std::uniform_real_distribution<double> mantissa(1, 10);
  std::uniform_int_distribution<int> exponent(-6, 8);
  std::uniform_int_distribution<int> digits(1000000, 9999999);
  for (int i = 0; i < 300000; ++i) {
    const double scale = std::pow(10.0, exponent(random));
    double value = mantissa(random) * scale;
    if (i % 3 == 1) value = (digits(random) + 0.5) * scale / 1e6;     // a half at digit 7
    if (i % 3 == 2) value = static_cast<float>(mantissa(random) * scale);  // a float's reading
    if (i % 2 == 1) value = -value;
    ASSERT_EQ(SevenDigits(value), Printf(value)) << Printf(value);
  }
  for (double edge : {1e-4, 9.9999995e-5, 9.99999949e-5, 1e7, 9999999.5, 9999999.49999,
                      0.99999995, 0.999999949, 99999.995, 0.00012345675, 1234567.5,
                      1234566.5, 0.5, 0.125, 2.5e-4}) {
    EXPECT_EQ(SevenDigits(edge), Printf(edge)) << Printf(edge);
    EXPECT_EQ(SevenDigits(-edge), Printf(-edge)) << Printf(-edge);
  }
}

TEST(NumberTextTest, ShortestFormsAreWhatToCharsWrites) {
  std::mt19937_64 random(11);
  for (int i = 0; i < 100000; ++i) {
    double value;
    const std::uint64_t bits = random();
    std::memcpy(&value, &bits, sizeof value);
    ASSERT_EQ(Shortest(value), ToChars(value)) << ToChars(value);
  }
  EXPECT_EQ(Shortest(1797500000.2500002), "1797500000.2500002");
  EXPECT_EQ(Shortest(1e21), "1e+21");
  EXPECT_EQ(Shortest(100000), "1e+05");
  EXPECT_EQ(Shortest(120000), "120000");
}

// Time stamps in seconds since the epoch, from 1978 to 2106, as a clock gives them (a
// second's nanoseconds), of every bit pattern, and with fractions that are exact short
// decimals or ties between two.
TEST(NumberTextTest, TimeStampsAreWrittenAsToCharsWritesThem) {
  std::mt19937_64 random(13);
  std::uniform_int_distribution<std::uint64_t> seconds(268435456, 4294967295);
  std::uniform_int_distribution<int> nanoseconds(0, 999999999);
  std::uniform_int_distribution<std::uint64_t> pattern(0x41B0000000000000, 0x41EFFFFFFFFFFFFF);
  for (int i = 0; i < 300000; ++i) {
    double value = static_cast<double>(seconds(random)) + nanoseconds(random) / 1e9;
    if (i % 3 == 1) {
      const std::uint64_t bits = pattern(random);
      std::memcpy(&value, &bits, sizeof value);
    } else if (i % 3 == 2) {
      value = static_cast<double>(seconds(random)) + (i % 1024) / 1024.0;
    }
    if (i % 2 == 1) value = -value;
    ASSERT_EQ(Shortest(value), ToChars(value)) << ToChars(value);
  }
  for (double edge : {268435456.5, 268435455.5, 536870911.99999994, 1073741823.9999999,
                      2147483647.9999998, 2147483648.0000002, 4294967295.9999995,
                      4294967296.5, 1797632803.0648344, 1797500000.2500002}) {
    EXPECT_EQ(Shortest(edge), ToChars(edge)) << ToChars(edge);
  }
}

TEST(NumberTextTest, IntegersInDecimal) {
  std::string text;
  for (long long value : {0LL, -1LL, 2147483647LL, -9223372036854775807LL - 1}) {
    AppendInteger(&text, value);
    text += ' ';
  }
  EXPECT_EQ(text, "0 -1 2147483647 -9223372036854775808 ");
}

}  // namespace
