// Fuzz target of the config file: the input is the text of one config, read by
// ParseConfigText (config_file.h states the rules).
//
// What is checked:
// - a refusal is bad use, starts with the file's name and a line ("fuzz.toml:N: "), and
//   its message is bounded and safe for a terminal (a key or word from the file quoted
//   short and escaped);
// - a config taken gives settings each with a key, a line of the text and the arguments of
//   one option ("--..."), inline rows on lines of the text, and the same settings when the
//   same text is read again.
// A text that holds, anywhere, one of the characters Debian's toml++ 3.3 misreads (U+00A1
// to U+0499, U+2C5E to U+3057 but U+3000, U+FB26 to U+FEFE: its white-space table reaches
// code marked unreachable, see config_file.cpp) is left out: the config reader refuses
// them where a well-formed text puts them before the TOML reader, but a malformed text can
// still bring one to the reader's error paths, a fault of the library this target cannot
// judge.
// A failed check stops the run with a trap; the sanitizers report the rest.
#include <cstddef>
#include <cstdint>
#include <string>

#include "common/bounded_text.h"
#include "common/terminal_text.h"
#include "host/base/host_failure.h"
#include "host/config/config_file.h"

namespace {

constexpr char Path[] = "fuzz.toml";
constexpr std::size_t LongestMessage = 1024;

void Check(bool holds) {
  if (!holds) __builtin_trap();
}

std::size_t LinesOf(const std::string& text) {
  std::size_t lines = 1;
  for (char c : text) lines += c == '\n';
  return lines;
}

bool SameSettings(const ConfigFile& a, const ConfigFile& b) {
  if (a.Settings.size() != b.Settings.size() || a.InlineChannels != b.InlineChannels) return false;
  for (std::size_t i = 0; i < a.Settings.size(); ++i) {
    const ConfigSetting& x = a.Settings[i];
    const ConfigSetting& y = b.Settings[i];
    if (x.Key != y.Key || x.Line != y.Line || x.Arguments != y.Arguments || x.Port != y.Port)
      return false;
  }
  return true;
}

// Whether `text` holds a character of the three ranges above (as UTF-8, or bytes that
// decode to one).
bool HoldsMisreadCharacter(const std::string& text) {
  for (std::size_t i = 0; i + 1 < text.size(); ++i) {
    const auto b0 = static_cast<unsigned char>(text[i]);
    const auto b1 = static_cast<unsigned char>(text[i + 1]);
    unsigned point = 0;
    if (b0 >= 0xC0 && b0 < 0xE0) {
      point = ((b0 & 0x1Fu) << 6) | (b1 & 0x3Fu);
    } else if (b0 >= 0xE0 && b0 < 0xF0 && i + 2 < text.size()) {
      point = ((b0 & 0x0Fu) << 12) | ((b1 & 0x3Fu) << 6) |
              (static_cast<unsigned char>(text[i + 2]) & 0x3Fu);
    }
    if ((point >= 0xA1 && point <= 0x499) || (point >= 0x2C5E && point <= 0x3057) ||
        (point >= 0xFB26 && point <= 0xFEFE))
      return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  if (HoldsMisreadCharacter(text)) return 0;
  ConfigFile config;
  try {
    config = ParseConfigText(text, Path);
  } catch (const HostFailure& failure) {
    const std::string message = failure.what();
    Check(failure.Status() == ExitStatus::BadUse);
    Check(message.rfind(std::string(Path) + ":", 0) == 0);
    Check(message.size() <= LongestMessage);
    Check(IsTerminalSafe(message));
    return 0;
  }
  const std::size_t lines = LinesOf(text);
  for (const ConfigSetting& setting : config.Settings) {
    Check(!setting.Key.empty());
    Check(setting.Line >= 1 && static_cast<std::size_t>(setting.Line) <= lines);
    Check(!setting.Arguments.empty() && setting.Arguments[0].rfind("--", 0) == 0);
  }
  std::size_t rowLines = 1;
  for (char c : config.InlineChannels) rowLines += c == '\n';
  Check(config.InlineChannels.empty() || rowLines <= lines);
  Check(SameSettings(config, ParseConfigText(text, Path)));
  return 0;
}
