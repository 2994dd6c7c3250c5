// The English meaning of the module's failure reports, for the person who reads them.
//
// A report is the command's title (only ahead of the two reply-check failures), the
// failure text, "通道名 = " and the channel's name. Its meaning joins the title's and the
// text's: "读瞬时值命令返回数据为空。" means "the value read got an empty reply". The table
// below is the one docs/host-integration.md shows ("Texts"); a test keeps them the same.
// The module's own text is never replaced: outputs show or store the meaning beside it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// One title or failure text of the module (UTF-8, as the docs write it) and its meaning.
struct TextMeaning {
  const char* Text;
  const char* Meaning;
};

// The command titles, each a noun phrase the failure's meaning follows.
extern const TextMeaning CommandTitleMeanings[3];
// The failure texts; the two that follow a title read on from it ("got an empty reply").
extern const TextMeaning FailureTextMeanings[9];

// What a report (UTF-8) means, and how much of it the meaning covers.
struct ReportMeaning {
  std::string Meaning;          // empty: the report does not open with a text of the table
  std::size_t MeantLength = 0;  // bytes of the report the meaning stands for (title and text)
};
ReportMeaning MeaningOfReport(std::string_view reportUtf8);

// Which texts a person is shown of a report: the module's, its meaning, or both.
enum class ShownTexts { Original, English, Both };

// A report (UTF-8) as a person reads it:
//   Both      "读瞬时值命令返回数据为空。(the value read got an empty reply) 通道名 = wave"
//   English   "the value read got an empty reply (channel wave)"
//   Original  the report as it is.
// A report without a known meaning is shown as it is in every form.
std::string ShownReport(std::string_view reportUtf8, ShownTexts shown);
