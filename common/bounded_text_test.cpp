#include "common/bounded_text.h"

#include <gtest/gtest.h>

namespace {

TEST(BoundedText, TakesAFileWithinBothLimits) {
  BoundedText text;
  const std::string line(LongestInputLine, 'a');
  EXPECT_TRUE(text.Add(line.data(), line.size()));
  EXPECT_TRUE(text.Add("\r\n", 2));  // a CR LF line end is not the line's
  EXPECT_TRUE(text.Add("b\n", 2));
  EXPECT_FALSE(text.TooLarge());
  EXPECT_EQ(text.Text(), line + "\r\nb\n");
}

TEST(BoundedText, StopsInsideALineThatIsTooLong) {
  // Read in chunks as from a pipe, the way /dev/zero arrives: the reading stops soon
  // after the limit, inside the line, which the parser then refuses by its number.
  BoundedText text;
  const std::string chunk(4096, '\0');
  int chunks = 0;
  while (text.Add(chunk.data(), chunk.size())) ++chunks;
  EXPECT_FALSE(text.TooLarge());
  EXPECT_EQ(chunks, static_cast<int>(LongestInputLine / chunk.size()));
  EXPECT_GT(text.Text().size(), LongestInputLine + 1);
}

TEST(BoundedText, ALongLineEndingInsideAChunkIsSeen) {
  BoundedText text;
  std::string chunk = "short\n" + std::string(LongestInputLine + 2, 'x') + "\nnext";
  EXPECT_FALSE(text.Add(chunk.data(), chunk.size()));
}

TEST(BoundedText, RefusesAFilePastTheSizeLimit) {
  BoundedText text;
  const std::string chunk(1024 * 1024 - 1, 'x');
  std::string lines;
  for (std::size_t at = 0; at < chunk.size(); at += 1000) lines += chunk.substr(0, 999) + "\n";
  std::size_t taken = 0;
  while (text.Add(lines.data(), lines.size())) taken += lines.size();
  EXPECT_TRUE(text.TooLarge());
  EXPECT_LE(taken, LargestInputFile);
  EXPECT_GT(taken + lines.size(), LargestInputFile);
  EXPECT_EQ(FileTooLargeProblem(), "too large: more than 16777216 bytes (16 MiB)");
}

}  // namespace
