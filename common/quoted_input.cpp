/*
 * Cuts outside text by characters first and escapes only the part that is kept, so the cut never
 * falls inside an escape and a huge input is not escaped whole.
 */
#include "common/quoted_input.h"

#include "common/terminal_text.h"

namespace {

// The first `most` characters of `text`, escaped, and whether any were left out.
std::string Shortened(const std::string& text, std::size_t most, bool* cut) {
  std::size_t at = 0;
  std::size_t characters = 0;
  while (at < text.size() && characters < most) {
    char32_t ignored;
    // A byte that starts no sequence counts as one character, so the loop always moves on: the two
    // bytes E4 B8 alone count as 2.
    const std::size_t length = Utf8SequenceAt(text, at, &ignored);
    at += length == 0 ? 1 : length;
    ++characters;
  }
  *cut = at < text.size();
  return TerminalSafeText(text.substr(0, at));
}

std::string LengthNote(const std::string& text) {
  return " (" + std::to_string(text.size()) + " bytes)";
}

}  // namespace

std::string QuotedInput(const std::string& text) {
  bool cut = false;
  const std::string shown = Shortened(text, QuotedInputCharacters, &cut);
  return cut ? "\"" + shown + "...\"" + LengthNote(text) : "\"" + shown + "\"";
}

std::string InputName(const std::string& name) {
  bool cut = false;
  const std::string shown = Shortened(name, InputNameCharacters, &cut);
  return cut ? shown + "..." + LengthNote(name) : shown;
}
