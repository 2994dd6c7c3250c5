#include "common/terminal_text.h"

#include <gtest/gtest.h>

namespace {

TEST(TerminalSafeText, EscapesWhatCouldSteerATerminal) {
  struct Case {
    std::string Text;
    std::string Shown;
  };
  const Case cases[] = {
      // UTF-8 written out (test code is compiled to GBK): "1号表".
      {"plain 1\xE5\x8F\xB7\xE8\xA1\xA8 temperature",
       "plain 1\xE5\x8F\xB7\xE8\xA1\xA8 temperature"},
      // An OSC title and a screen clear, as a channel name once carried them.
      {"x\x1B]0;t\x07\x1B[2J", "x\\x1B]0;t\\x07\\x1B[2J"},
      {"a\nb\rc\td", "a\\nb\\rc\\td"},
      {std::string("nul\0after", 9), "nul\\x00after"},
      {"del\x7F", "del\\x7F"},
      // C1 controls as UTF-8 (U+009B is a CSI on terminals that take C1).
      {"c1\xC2\x9B"
       "31m",
       "c1\\u009B31m"},
      {"\xC2\x85", "\\u0085"},
      {"\xC2\xA0", "\xC2\xA0"},  // U+00A0 is not a control
      // Bidi overrides and isolates: U+202A-202E, U+2066-2069; U+2069 the last of them.
      {"abc\xE2\x80\xAE"
       "fdp.exe",
       "abc\\u202Efdp.exe"},
      {"\xE2\x80\xAA\xE2\x81\xA6\xE2\x81\xA9", "\\u202A\\u2066\\u2069"},
      {"\xE2\x80\xA9\xE2\x81\xAA", "\xE2\x80\xA9\xE2\x81\xAA"},  // U+2029, U+206A: neighbours
      // Bytes that are not UTF-8: a lone C1 byte, a cut sequence, an overlong form, a
      // surrogate.
      {"\x9B"
       "2J",
       "\\x9B2J"},
      {"\xE4\xB8", "\\xE4\\xB8"},
      {"\xC0\xAF", "\\xC0\\xAF"},
      {"\xED\xA0\x80", "\\xED\\xA0\\x80"},
      // The backslash stays: an escaped text is left as it is by a second pass.
      {"C:\\tables\\a.csv", "C:\\tables\\a.csv"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TerminalSafeText(c.Text), c.Shown) << c.Shown;
    EXPECT_EQ(TerminalSafeText(TerminalSafeText(c.Text)), c.Shown) << c.Shown;
    EXPECT_EQ(IsTerminalSafe(c.Text), c.Text == c.Shown) << c.Shown;
    EXPECT_TRUE(IsTerminalSafe(c.Shown)) << c.Shown;
  }
}

}  // namespace
