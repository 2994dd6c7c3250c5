#include "host/base/text_encoding.h"

#include <gtest/gtest.h>

namespace {

TEST(TextEncodingTest, ModuleTextsBecomeUtf8) {
  // "返回数据校验错误。" in GBK.
  EXPECT_EQ(GbkToUtf8("\xB7\xB5\xBB\xD8\xCA\xFD\xBE\xDD\xD0\xA3\xD1\xE9\xB4\xED\xCE\xF3\xA1\xA3"),
            u8"返回数据校验错误。");
  EXPECT_EQ(GbkToUtf8("plain ASCII"), "plain ASCII");
  EXPECT_EQ(GbkToUtf8(""), "");
}

TEST(TextEncodingTest, BytesThatAreNotGbkAreReplacedNotDropped) {
  // 0xFF is no GBK lead byte; a lead byte at the very end lacks its second half.
  EXPECT_EQ(GbkToUtf8("a\xFF"
                      "b\xC9"),
            u8"a\uFFFDb\uFFFD");
}

TEST(TextEncodingTest, TableNamesBecomeGbk) {
  std::string gbk;
  ASSERT_TRUE(Utf8ToGbk(u8"通道名 T1", &gbk));
  EXPECT_EQ(gbk, "\xCD\xA8\xB5\xC0\xC3\xFB T1");
  EXPECT_EQ(GbkToUtf8(gbk), u8"通道名 T1");
}

TEST(TextEncodingTest, TextGbkCannotHoldIsRefusedAndLeavesTheOutputAlone) {
  std::string gbk = "kept";
  EXPECT_FALSE(Utf8ToGbk(u8"\U0001F600", &gbk));
  EXPECT_FALSE(Utf8ToGbk("\xC3", &gbk));
  EXPECT_EQ(gbk, "kept");
  EXPECT_TRUE(IsUtf8(u8"\U0001F600 ok"));
  EXPECT_FALSE(IsUtf8("\xC3(\xFF"));
}

}  // namespace
