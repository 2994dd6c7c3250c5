#include "host/base/failure_meaning.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "host/base/event_records.h"

namespace {

// The rows "| TEXT | MEANING | ... |" of the guide's table that follows `heading`.
std::map<std::string, std::string> GuideTable(const std::string& heading) {
  std::ifstream guide(HOST_INTEGRATION_GUIDE_PATH);
  EXPECT_TRUE(guide) << HOST_INTEGRATION_GUIDE_PATH;
  std::map<std::string, std::string> rows;
  bool inTable = false;
  for (std::string line; std::getline(guide, line);) {
    if (line == heading) inTable = true;
    if (!inTable || line.rfind("| ", 0) != 0) {
      if (inTable && !rows.empty()) break;
      continue;
    }
    std::istringstream cells(line.substr(2));
    std::string text;
    std::string meaning;
    std::getline(cells, text, '|');
    std::getline(cells, meaning, '|');
    text.erase(text.find_last_not_of(' ') + 1);
    meaning.erase(0, meaning.find_first_not_of(' '));
    meaning.erase(meaning.find_last_not_of(' ') + 1);
    if (text != "Title" && text != "Text") rows[text] = meaning;
  }
  return rows;
}

template <std::size_t Count>
std::map<std::string, std::string> CodeTable(const TextMeaning (&table)[Count]) {
  std::map<std::string, std::string> rows;
  for (const TextMeaning& entry : table) rows[entry.Text] = entry.Meaning;
  return rows;
}

// The guide shows the very table pollhost uses, row for row.
TEST(FailureMeaningTest, TheGuidesTablesAreTheCodesTables) {
  EXPECT_EQ(GuideTable("Command titles:"), CodeTable(CommandTitleMeanings));
  EXPECT_EQ(GuideTable("Failure texts:"), CodeTable(FailureTextMeanings));
  EXPECT_EQ(GuideTable("Failure texts:").size(), 9u);
}

// Reports as the module sends them (GBK, written out in hex), read through FailureText.
TEST(FailureMeaningTest, AReportMeansItsTitleAndTextTogether) {
  struct Case {
    const char* Gbk;
    const char* Meaning;
  };
  const Case cases[] = {
      // 读瞬时值命令返回数据为空。通道名 = wave
      {"\xB6\xC1\xCB\xB2\xCA\xB1\xD6\xB5\xC3\xFC\xC1\xEE\xB7\xB5\xBB\xD8\xCA\xFD\xBE\xDD\xCE\xAA"
       "\xBF\xD5\xA1\xA3\xCD\xA8\xB5\xC0\xC3\xFB = wave",
       "the value read got an empty reply"},
      // 写参数值命令返回数据校验错误。通道名 = P
      {"\xD0\xB4\xB2\xCE\xCA\xFD\xD6\xB5\xC3\xFC\xC1\xEE\xB7\xB5\xBB\xD8\xCA\xFD\xBE\xDD\xD0\xA3"
       "\xD1\xE9\xB4\xED\xCE\xF3\xA1\xA3\xCD\xA8\xB5\xC0\xC3\xFB = P",
       "the parameter write got a reply with a wrong checksum"},
      // 设备号超界。通道名 = T9
      {"\xC9\xE8\xB1\xB8\xBA\xC5\xB3\xAC\xBD\xE7\xA1\xA3\xCD\xA8\xB5\xC0\xC3\xFB = T9",
       "the device number is outside 0 to 255"},
      // A text the table does not know, and a title without a known text after it.
      {"something else", ""},
      {"\xB6\xC1\xCB\xB2\xCA\xB1\xD6\xB5\xC3\xFC\xC1\xEE?", ""},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(FailureText(c.Gbk).Meaning(), c.Meaning) << c.Meaning;
}

TEST(FailureMeaningTest, APersonIsShownTheTextsAsAsked) {
  const std::string report = u8"读瞬时值命令返回数据为空。通道名 = wave";
  EXPECT_EQ(ShownReport(report, ShownTexts::Both),
            u8"读瞬时值命令返回数据为空。(the value read got an empty reply) 通道名 = wave");
  EXPECT_EQ(ShownReport(report, ShownTexts::English),
            "the value read got an empty reply (channel wave)");
  // A report that does not end as the module's do keeps what follows the meaning.
  EXPECT_EQ(ShownReport(u8"设备号超界。x", ShownTexts::English),
            "the device number is outside 0 to 255: x");
  EXPECT_EQ(ShownReport(report, ShownTexts::Original), report);
  // Without a meaning, the text as it is in every form.
  for (ShownTexts shown : {ShownTexts::Both, ShownTexts::English, ShownTexts::Original})
    EXPECT_EQ(ShownReport("B", shown), "B");
  EXPECT_EQ(ShownReport(u8"设备号超界。", ShownTexts::Both),
            u8"设备号超界。(the device number is outside 0 to 255)");
}

}  // namespace
