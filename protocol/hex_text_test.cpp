/*
 * Checks the hex readers, bit operations, checksum and fixed-width writer against tables of inputs
 * and expected results. Each table loop converts its input through Text, calls the function under
 * test and names the failing input in the message. The cases concentrate on the edges where the
 * two readers part ways: letter case, signs, prefixes and values beyond 32 bits.
 */
#include "protocol/hex_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The explicit length keeps zero bytes inside the text; the checksum case made of 00 and 0A
// depends on it.
CString Text(const std::string& bytes) {
  return CString(bytes.data(), static_cast<int>(bytes.size()));
}

std::string Bytes(const CString& text) {
  return std::string(text.GetString(), static_cast<std::size_t>(text.GetLength()));
}

TEST(HexToIntTest, ReadsUpperCaseDigitsAndCountsEveryOtherByteAsZero) {
  struct Case {
    std::string text;
    int expected;
  };
  // "12C" is 1 x 256 + 2 x 16 + 12 = 300. In "0x1F" the 'x' only fills a place with 0, so the
  // result is still 31, and "8000" stays positive because the sign bit is bit 31, not bit 15.
  const Case cases[] = {
      {"", 0},
      {"12C", 300},
      {"FF", 255},
      {"ff", 0},
      {"a", 0},
      {"1G", 16},
      {"0x1F", 31},
      {" 1", 1},
      {"8000", 32768},
      {"7FFF", 32767},
      {"FFFFFFFF", -1},
      {"80000000", -2147483647 - 1},
      {"-1", 1},
      // Each byte of a double-byte character is a 0 digit: GBK "端" then 1.
      {"\xB6\xCB"
       "1",
       1},
      // Beyond eight characters the sum is reduced modulo 2^32: only the last eight count.
      {"123456789", 0x23456789},
      {"FFFFFFFFFFFF", -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(HexToInt(Text(c.text)), c.expected) << "text '" << c.text << "'";
  }
}

TEST(HexToByteTest, ReadsLikeStrtolWithBase16AndKeepsTheLowByte) {
  struct Case {
    std::string text;
    int expected;
  };
  // "1FF" is 511, whose low byte is 255. "-80000001" shows that the limit is applied first: held
  // at -80000000 it ends in 00, whereas its own low byte would be FF.
  const Case cases[] = {
      {"D", 13},
      {"d", 13},
      {"0D", 13},
      {"", 0},
      {"1FF", 255},
      {"G", 0},
      {"1G", 1},
      {" 0x1F", 31},
      {"-1", 255},
      // Held at the signed 32-bit limits before the low byte is taken.
      {"80000000", 0xFF},
      {"FFFFFFFFFF", 0xFF},
      {"-80000001", 0x00},
      {"-FFFFFFFFFF", 0x00},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(HexToByte(Text(c.text)), c.expected) << "text '" << c.text << "'";
  }
}

TEST(HexBitTest, TestsSetsAndClearsOneBitTakenModulo32) {
  struct Case {
    enum { Test, Set, Clear } operation;
    std::string text;
    int bit;
    std::string expected;
  };
  // Bits 47, -1 and 32 stand for 15, 31 and 0. Setting bit 15 of "012C" adds 8000 and gives
  // "812C"; clearing the only set bit of "8000" leaves "0", not an empty text.
  const Case cases[] = {
      {Case::Test, "8000", 15, "1"},    {Case::Test, "12C", 15, "0"},
      {Case::Test, "8000", 47, "1"},    {Case::Test, "80000000", -1, "1"},
      {Case::Set, "012C", 15, "812C"},  {Case::Set, "1", 7, "81"},
      {Case::Set, "0", 6, "40"},        {Case::Set, "0", 31, "80000000"},
      {Case::Set, "0", -1, "80000000"}, {Case::Set, "ff", 0, "1"},
      {Case::Clear, "812C", 15, "12C"}, {Case::Clear, "8000", 15, "0"},
      {Case::Clear, "FFFF", 0, "FFFE"}, {Case::Clear, "FFFFFFFF", 32, "FFFFFFFE"},
  };
  for (const Case& c : cases) {
    CString result;
    switch (c.operation) {
      case Case::Test:
        result = TestHexBit(Text(c.text), c.bit);
        break;
      case Case::Set:
        result = SetHexBit(Text(c.text), c.bit);
        break;
      case Case::Clear:
        result = ClearHexBit(Text(c.text), c.bit);
        break;
    }
    EXPECT_EQ(Bytes(result), c.expected) << "text '" << c.text << "', bit " << c.bit;
  }
}

TEST(FrameChecksumTest, IsTheXorOfEveryByteAsTwoUpperCaseDigits) {
  struct Case {
    std::string text;
    std::string expected;
  };
  // For "01RD", 30 ^ 31 is 01 and 52 ^ 44 is 16, together 17. The further "08" contributes 30 ^ 38
  // = 08, which makes 1F.
  const Case cases[] = {
      {"", "00"},       {"A", "41"},        {"01RD", "17"}, {"01RE2C01", "66"},
      {"01RD08", "1F"}, {"\x80\x01", "81"}, {"\xFF", "FF"}, {std::string("\x00\x0A", 2), "0A"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Bytes(FrameChecksum(Text(c.text))), c.expected) << "text '" << c.text << "'";
  }
}

TEST(FixedWidthHexTest, KeepsTheLastDigitsOfTheValue) {
  EXPECT_EQ(Bytes(FixedWidthHex(0x0A, 2)), "0A");
  EXPECT_EQ(Bytes(FixedWidthHex(300, 2)), "2C");
  EXPECT_EQ(Bytes(FixedWidthHex(0xFFFFFFFFu, 2)), "FF");
  // 20 is hex 14, so two zeros fill the field on the left.
  EXPECT_EQ(Bytes(FixedWidthHex(20, 4)), "0014");
  EXPECT_EQ(Bytes(FixedWidthHex(0x12345, 4)), "2345");
}

}  // namespace
