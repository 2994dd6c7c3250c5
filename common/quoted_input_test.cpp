#include "common/quoted_input.h"

#include <gtest/gtest.h>

namespace {

TEST(QuotedInput, QuotesShortTextWholeAndEscaped) {
  EXPECT_EQ(QuotedInput("x1"), "\"x1\"");
  EXPECT_EQ(QuotedInput(""), "\"\"");
  EXPECT_EQ(QuotedInput("x\x1B]0;t\x07"), "\"x\\x1B]0;t\\x07\"");
  EXPECT_EQ(InputName("table\n.csv"), "table\\n.csv");
}

TEST(QuotedInput, ShowsTheFirstSixtyCharactersAndTheLength) {
  const std::string sixty(60, '9');
  EXPECT_EQ(QuotedInput(sixty), "\"" + sixty + "\"");
  EXPECT_EQ(QuotedInput(sixty + "1"), "\"" + sixty + "...\" (61 bytes)");
  const std::string eightMegabytes(8 * 1024 * 1024, '9');
  EXPECT_EQ(QuotedInput(eightMegabytes), "\"" + sixty + "...\" (8388608 bytes)");
  // A name is cut only where no path the system opens is that long.
  const std::string path = "/srv/plant/line 3/tables/" + std::string(100, 'p') + ".csv";
  EXPECT_EQ(InputName(path), path);
  const std::string longest(InputNameCharacters, 'n');
  EXPECT_EQ(InputName(longest + "nn"), longest + "... (4098 bytes)");
}

TEST(QuotedInput, CountsCharactersNotBytes) {
  // 61 three-byte characters (U+8868, in UTF-8: test code is compiled to GBK): 60 shown
  // whole, never a cut inside one.
  std::string chinese;
  for (int i = 0; i < 61; ++i) chinese += "\xE8\xA1\xA8";
  EXPECT_EQ(QuotedInput(chinese), "\"" + chinese.substr(0, 180) + "...\" (183 bytes)");
  // Sixty escapes are sixty characters of the input.
  const std::string escapes(61, '\x1B');
  std::string shown;
  for (int i = 0; i < 60; ++i) shown += "\\x1B";
  EXPECT_EQ(QuotedInput(escapes), "\"" + shown + "...\" (61 bytes)");
}

}  // namespace
