#include "host/outputs/terminal/screen_text.h"

#include <vector>

#include "common/terminal_text.h"

namespace {

struct Glyph {
  std::string Bytes;  // what is written for it
  int Width = 1;
};

// The East Asian wide and full-width blocks: two columns each.
bool IsWide(char32_t c) {
  return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0x303E) ||
         (c >= 0x3041 && c <= 0x33FF) || (c >= 0x3400 && c <= 0x4DBF) ||
         (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xA000 && c <= 0xA4CF) ||
         (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) ||
         (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
         (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x20000 && c <= 0x3FFFD);
}

bool IsCombining(char32_t c) {
  return (c >= 0x0300 && c <= 0x036F) || (c >= 0x200B && c <= 0x200F) ||
         (c >= 0xFE20 && c <= 0xFE2F);
}

// Splits text into what the terminal shows, one glyph per character, once TerminalSafeText
// has escaped what would steer the terminal (the escapes are shown as their characters).
std::vector<Glyph> GlyphsOf(const std::string& text) {
  const std::string safe = TerminalSafeText(text);
  std::vector<Glyph> glyphs;
  for (std::size_t i = 0; i < safe.size();) {
    char32_t c = 0;
    const std::size_t length = Utf8SequenceAt(safe, i, &c);  // never 0: the text is UTF-8
    glyphs.push_back({safe.substr(i, length), IsCombining(c) ? 0 : IsWide(c) ? 2 : 1});
    i += length;
  }
  return glyphs;
}

}  // namespace

int DisplayWidth(const std::string& utf8) {
  int width = 0;
  for (const Glyph& glyph : GlyphsOf(utf8)) width += glyph.Width;
  return width;
}

std::string FitToWidth(const std::string& utf8, int width, ColumnAlign align) {
  if (width <= 0) return "";
  std::vector<Glyph> glyphs = GlyphsOf(utf8);
  int total = 0;
  for (const Glyph& glyph : glyphs) total += glyph.Width;
  std::string text;
  int used = 0;
  if (total <= width) {
    for (const Glyph& glyph : glyphs) text += glyph.Bytes;
    used = total;
  } else {
    for (const Glyph& glyph : glyphs) {
      if (used + glyph.Width > width - 1) break;
      text += glyph.Bytes;
      used += glyph.Width;
    }
    text += u8"…";
    ++used;
  }
  std::string padding(static_cast<std::size_t>(width - used), ' ');
  return align == ColumnAlign::Left ? text + padding : padding + text;
}
