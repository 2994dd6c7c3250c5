// The buffer keeps the order of the pieces across its flushes: when it is full, when a
// piece is longer than it, and at the end of its life.
#include "host/base/append_buffer.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(AppendBufferTest, PiecesOfEveryLengthArriveInOrder) {
  std::string text = "before|";
  std::string expected = text;
  {
    AppendBuffer line(&text);
    for (int i = 0; i < 400; ++i) {
      // Pieces around the buffer's size (256) and past it, between numbers that fill it.
      const std::string piece(static_cast<std::size_t>(i % 5 == 0 ? 250 + i % 20 : i % 7), 'a' + i % 26);
      line.Integer(-1000000LL * i).Put(piece).Put(',').Number(WriteShortest, i * 0.1).Put("|");
      expected += std::to_string(-1000000LL * i) + piece + ",";
      AppendShortest(&expected, i * 0.1);
      expected += "|";
    }
  }
  EXPECT_EQ(text, expected);
}

TEST(AppendBufferTest, FlushHandsOverWhatIsHeld) {
  std::string text;
  AppendBuffer line(&text);
  line.Put("key ").Integer(42);
  EXPECT_EQ(text, "");
  line.Flush();
  EXPECT_EQ(text, "key 42");
  line.Flush();
  EXPECT_EQ(text, "key 42");
}

}  // namespace
