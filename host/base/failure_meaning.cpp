#include "host/base/failure_meaning.h"

// The texts as UTF-8 (u8), whatever the execution character set, since pollhost matches
// them against the module's texts converted from GBK.
// Phrases a person reads without knowing the protocol: the title says which exchange
// failed, the text what went wrong in it.
const TextMeaning CommandTitleMeanings[3] = {
    {u8"写参数值命令", "the parameter write"},
    {u8"读参数值命令", "the parameter read"},
    {u8"读瞬时值命令", "the value read"},
};

const TextMeaning FailureTextMeanings[9] = {
    {u8"端口超时错误。", "the port was not free in time"},
    {u8"返回数据为空。", "got an empty reply"},
    {u8"返回数据校验错误。", "got a reply with a wrong checksum"},
    {u8"通道号位数错误。", "the channel number does not have four digits"},
    {u8"设备号超界。", "the device number is outside 0 to 255"},
    {u8"通道号第一位错误。", "the channel number's first digit is not 1, 2 or 4"},
    {u8"无法从返回数据中得到该通道的数据。", "the value reply holds nothing for this channel"},
    {u8"无法从返回的读参数数据中得到该通道的数据。",
     "the parameter reply holds nothing for this channel"},
    {u8"端口操作异常错误。", "a port operation failed"},
};

namespace {

bool StartsWith(std::string_view text, std::string_view start) {
  return text.substr(0, start.size()) == start;
}

template <std::size_t Count>
const TextMeaning* FoundAtStart(std::string_view text, const TextMeaning (&table)[Count]) {
  for (const TextMeaning& entry : table) {
    if (StartsWith(text, entry.Text)) return &entry;
  }
  return nullptr;
}

}  // namespace

ReportMeaning MeaningOfReport(std::string_view reportUtf8) {
  ReportMeaning found;
  std::string_view rest = reportUtf8;
  const TextMeaning* title = FoundAtStart(rest, CommandTitleMeanings);
  if (title != nullptr) rest.remove_prefix(std::string_view(title->Text).size());
  const TextMeaning* text = FoundAtStart(rest, FailureTextMeanings);
  if (text == nullptr) return found;
  found.Meaning =
      title != nullptr ? std::string(title->Meaning) + " " + text->Meaning : text->Meaning;
  found.MeantLength = reportUtf8.size() - rest.size() + std::string_view(text->Text).size();
  return found;
}

std::string ShownReport(std::string_view reportUtf8, ShownTexts shown) {
  const ReportMeaning meaning = MeaningOfReport(reportUtf8);
  if (meaning.Meaning.empty() || shown == ShownTexts::Original) return std::string(reportUtf8);
  std::string_view rest = reportUtf8.substr(meaning.MeantLength);
  if (shown == ShownTexts::English) {
    // "通道名 = " (channel name = ) and the name end every report of the module.
    constexpr std::string_view ChannelNameLabel = u8"通道名 = ";
    if (rest.substr(0, ChannelNameLabel.size()) == ChannelNameLabel) {
      return meaning.Meaning + " (channel " + std::string(rest.substr(ChannelNameLabel.size())) +
             ")";
    }
    return meaning.Meaning + (rest.empty() ? "" : ": ") + std::string(rest);
  }
  std::string both(reportUtf8.substr(0, meaning.MeantLength));
  both += "(" + meaning.Meaning + ")";
  if (!rest.empty()) both += " " + std::string(rest);
  return both;
}
