/*
 * Compares the encoder's output with bytes written out by hand, so that a change of width, byte
 * order or column order shows up as a failure. One test covers a whole stream, one the NULL
 * fields, and one the conversion of times.
 */
#include "host/outputs/database/postgres_copy.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

std::string Bytes(std::initializer_list<int> bytes) {
  std::string text;
  for (int byte : bytes) text.push_back(static_cast<char>(byte));
  return text;
}

TEST(PostgresCopyTest, PinsTheHeaderARowOfSamplesAndTheTrailer) {
  std::string data;
  AppendCopyHeader(&data);
  // The time is 1.5 s after 2000, that is 1500000 microseconds, or 0x16E360 in the expected bytes.
  SampleRecord sample{1, 2, 946684801.5, DeliveredValue(3, 300, 4, 1.5, 15.0)};
  AppendSampleRow(&data, 7, sample);
  AppendCopyTrailer(&data);
  // The explicit length 11 takes in the literal's closing NUL, which the signature needs and a
  // plain conversion to string would drop.
  const std::string expected =
      std::string("PGCOPY\n\377\r\n", 11) +
      Bytes({0, 0, 0, 0, 0, 0, 0, 0}) +              // signature, flags, extension
      Bytes({0, 9}) +                                // 9 fields
      Bytes({0, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0, 7}) +  // run
      Bytes({0, 0, 0, 4, 0, 0, 0, 1}) + Bytes({0, 0, 0, 4, 0, 0, 0, 2}) +     // port, key
      Bytes({0, 0, 0, 8, 0, 0, 0, 0, 0, 0x16, 0xE3, 0x60}) +                  // 1.5 s after 2000
      Bytes({0, 0, 0, 8, 0x3F, 0xF8, 0, 0, 0, 0, 0, 0}) +                     // 1.5
      Bytes({0, 0, 0, 4, 0, 0, 0, 3}) + Bytes({0, 0, 0, 4, 0, 0, 1, 0x2C}) +  // device, code 300
      Bytes({0, 0, 0, 4, 0, 0, 0, 4}) +                                       // channel
      Bytes({0, 0, 0, 8, 0x40, 0x2E, 0, 0, 0, 0, 0, 0}) +                     // raw 15
      Bytes({0xFF, 0xFF});                                                    // trailer
  EXPECT_EQ(data, expected);
}

TEST(PostgresCopyTest, NullsForAValueThatIsNotANumberAndAFailureWithoutItsRequest) {
  std::string sample;
  AppendSampleRow(&sample, 1, SampleRecord{1, 2, 946684800, {0, 0, 0, std::nan("")}});
  // Skips the field count (2), run (4 + 8), port (4 + 4), key (4 + 4) and time (4 + 8) to reach
  // the length of the value at offset 42.
  EXPECT_EQ(sample.substr(2 + 12 + 8 + 8 + 12, 4), Bytes({0xFF, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(sample.substr(sample.size() - 4), Bytes({0xFF, 0xFF, 0xFF, 0xFF}));  // raw too

  std::string failure;
  AppendFailureRow(&failure, 1, FailureRecord{5, std::nullopt, 946684800, "超时", "timed out"});
  // The expected length is taken from size(), because the field counts bytes, not characters.
  const std::string text = "超时";
  EXPECT_EQ(failure, Bytes({0, 6}) + Bytes({0, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0, 1}) +
                         Bytes({0, 0, 0, 4, 0, 0, 0, 5}) + Bytes({0xFF, 0xFF, 0xFF, 0xFF}) +
                         Bytes({0, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0}) +
                         Bytes({0, 0, 0, static_cast<int>(text.size())}) + text +
                         Bytes({0, 0, 0, 9}) + "timed out");
}

TEST(PostgresCopyTest, TimesCountMicrosecondsFromTheYear2000EitherSide) {
  EXPECT_EQ(PostgresMicroseconds(946684800.0), 0);
  // The nearest double lies about 0.95 microseconds before 2000, so this needs rounding: cutting
  // off the fraction would give 0.
  EXPECT_EQ(PostgresMicroseconds(946684799.999999), -1);
  EXPECT_EQ(PostgresMicroseconds(1798090400.25), (1798090400LL - 946684800LL) * 1000000 + 250000);
  EXPECT_EQ(PostgresMicroseconds(0), -946684800LL * 1000000);
}

}  // namespace
