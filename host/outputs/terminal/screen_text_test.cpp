#include "host/outputs/terminal/screen_text.h"

#include <gtest/gtest.h>

namespace {

TEST(ScreenTextTest, MeasuresColumnsAsATerminalShowsThem) {
  struct Case {
    std::string Text;
    int Width;
  };
  const Case cases[] = {
      {"", 0},
      {"T1 abc", 6},
      {u8"通道名 = T1", 11},   // three ideographs, two columns each
      {u8"设备号超界。", 12},  // the ideographic full stop too
      {u8"ＡＢ", 4},           // full-width forms
      {u8"e\u0301", 1},        // a combining accent takes no column
      {u8"▁▂█…", 4},
      // What would steer the terminal is shown escaped: the escape as \x1B, a bidi
      // override as \u202E, a byte that is not UTF-8 as \xFF.
      {"\x1b[2J", 7},
      {u8"a\u202Eb", 8},
      {"\xFF\xC3", 8},
  };
  for (const Case& one : cases) EXPECT_EQ(DisplayWidth(one.Text), one.Width) << one.Text;
}

TEST(ScreenTextTest, FitsTextToExactlyItsColumns) {
  struct Case {
    std::string Text;
    int Width;
    ColumnAlign Align;
    std::string Fitted;
  };
  const Case cases[] = {
      {"12.5", 6, ColumnAlign::Right, "  12.5"},
      {"T1", 4, ColumnAlign::Left, "T1  "},
      {"abcdef", 4, ColumnAlign::Left, u8"abc…"},
      {"abcd", 4, ColumnAlign::Left, "abcd"},
      // A wide character that does not fit whole is left out, the gap padded.
      {u8"无法从返回", 5, ColumnAlign::Left, u8"无法…"},
      {u8"无法从返回", 6, ColumnAlign::Left, u8"无法… "},
      {u8"无法从返回", 6, ColumnAlign::Right, u8" 无法…"},
      {"a\x1b[31mb\n", 9, ColumnAlign::Left, u8"a\\x1B[31…"},
      {"a\x1b[31mb\n", 13, ColumnAlign::Left, "a\\x1B[31mb\\n "},
      {u8"\u202Eabc", 10, ColumnAlign::Left, "\\u202Eabc "},
      {u8"\u2066x\u2069", 14, ColumnAlign::Right, " \\u2066x\\u2069"},
      {"abc", 0, ColumnAlign::Left, ""},
  };
  for (const Case& one : cases) {
    SCOPED_TRACE(one.Text);
    EXPECT_EQ(FitToWidth(one.Text, one.Width, one.Align), one.Fitted);
    if (one.Width > 0) {
      EXPECT_EQ(DisplayWidth(FitToWidth(one.Text, one.Width, one.Align)), one.Width);
    }
  }
}

}  // namespace
