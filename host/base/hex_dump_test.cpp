#include "host/base/hex_dump.h"

#include <gtest/gtest.h>

namespace {

TEST(HexDumpTest, SixteenBytesALineWithTheirAsciiBeside) {
  const std::vector<std::string> lines = HexDumpLines("@01RD002C0100000\r\xA9\x7F ~");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "0000  40 30 31 52 44 30 30 32  43 30 31 30 30 30 30 30  |@01RD002C0100000|");
  // The ASCII column keeps its place on a short line; bytes outside printable ASCII
  // (CR, a byte above 0x7E, DEL) are dots, the blank is itself.
  EXPECT_EQ(lines[1], "0010  0D A9 7F 20 7E                                    |... ~|");
}

TEST(HexDumpTest, NoBytesNoLinesAndAFullLineNeedsNoSecond) {
  EXPECT_TRUE(HexDumpLines("").empty());
  EXPECT_EQ(HexDumpLines(std::string(16, 'A')).size(), 1u);
  EXPECT_EQ(HexDumpLines(std::string(17, 'A')).size(), 2u);
}

}  // namespace
