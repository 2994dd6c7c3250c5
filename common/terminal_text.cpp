/*
 * Decodes UTF-8 strictly, one sequence at a time, and builds both the check and the escaping on
 * that decoder. IsTerminalSafe must return false for exactly the text that TerminalSafeText would
 * change. The two share IsEscapedCodePoint, but each tests C0 controls and DEL by itself, so a
 * change to one belongs in the other too.
 */
#include "common/terminal_text.h"

#include <cstdio>

namespace {

bool IsBidiControl(char32_t c) {
  return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

// Characters shown as \uXXXX: the C1 controls and the bidi controls.
bool IsEscapedCodePoint(char32_t c) { return (c >= 0x80 && c <= 0x9F) || IsBidiControl(c); }

void AppendEscape(std::string* out, const char* format, unsigned value) {
  char escape[16];
  std::snprintf(escape, sizeof escape, format, value);
  *out += escape;
}

}  // namespace

// `at` must be below text.size(), since the lead byte is read unchecked. `codePoint` is written
// only on success; a return of 0 leaves it untouched.
std::size_t Utf8SequenceAt(std::string_view text, std::size_t at, char32_t* codePoint) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned lead = byte(at);
  std::size_t length;
  char32_t value;
  char32_t lowest;
  if (lead < 0x80) {
    *codePoint = lead;
    return 1;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, value = lead & 0x1F, lowest = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, value = lead & 0x0F, lowest = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, value = lead & 0x07, lowest = 0x10000;
  } else {
    return 0;
  }
  if (text.size() - at < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return 0;
    // Each continuation byte adds six low bits: E8 A1 A8 gives 0x8, then 0x221, then 0x8868.
    value = (value << 6) | (byte(at + i) & 0x3F);
  }
  // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
  if (value < lowest || (value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF) return 0;
  *codePoint = value;
  return length;
}

bool IsTerminalSafe(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    const auto byte = static_cast<unsigned char>(text[at]);
    if (byte < 0x20 || byte == 0x7F) return false;
    if (byte < 0x80) {
      ++at;
      continue;
    }
    char32_t c = 0;
    const std::size_t length = Utf8SequenceAt(text, at, &c);
    if (length == 0 || IsEscapedCodePoint(c)) return false;
    at += length;
  }
  return true;
}

std::string TerminalSafeText(std::string_view text) {
  std::string safe;
  safe.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    char32_t c = 0;
    const std::size_t length = Utf8SequenceAt(text, at, &c);
    if (length == 0) {
      // Only this one byte is consumed, and decoding restarts at the next, so a valid character
      // after a broken lead byte is still kept: E4 then "a" gives \xE4a.
      AppendEscape(&safe, "\\x%02X", static_cast<unsigned char>(text[at]));
      ++at;
      continue;
    }
    if (c == '\n') {
      safe += "\\n";
    } else if (c == '\r') {
      safe += "\\r";
    } else if (c == '\t') {
      safe += "\\t";
    } else if (c < 0x20 || c == 0x7F) {
      AppendEscape(&safe, "\\x%02X", static_cast<unsigned>(c));
    } else if (IsEscapedCodePoint(c)) {
      AppendEscape(&safe, "\\u%04X", static_cast<unsigned>(c));
    } else {
      safe.append(text, at, length);
    }
    at += length;
  }
  return safe;
}
