#include "bench/side_by_side/read_values_frames.h"

#include <gtest/gtest.h>

#include "sim/wire_codec.h"

TEST(ReadValuesFrames, FrameIsTheOneTheModuleSendsForTheDevice) {
  EXPECT_EQ(ReadValuesFrame(1), "@01RD17\r");
  EXPECT_EQ(ReadValuesFrame(0x2A), "@2ARD65\r");
}

// The responder's reply must be one the module accepts and decodes, or the benchmark
// would time failing exchanges.
TEST(ReadValuesFrames, ReplyPassesTheCheckAndCarriesEveryByteChannel) {
  for (int device : {0, 1, 16, 255}) {
    const std::string reply = ReadValuesReply(device);
    EXPECT_TRUE(sim::ReplyPassesCheck(reply)) << reply;
    EXPECT_EQ(reply.substr(1, 2), sim::HexByte(static_cast<unsigned>(device)));
    EXPECT_EQ(reply.back(), '\r');
    for (int address : {FirstReplyAddress, 6, LastReplyAddress}) {
      // The byte of address A stands at index 2A - 5.
      auto value = sim::DecodeByte(reply.substr(static_cast<std::size_t>(2 * address - 5), 2));
      ASSERT_TRUE(value.has_value());
      EXPECT_EQ(*value, address);
    }
    EXPECT_EQ(reply.size(), static_cast<std::size_t>(2 * LastReplyAddress - 5 + 2 + 3));
  }
}
