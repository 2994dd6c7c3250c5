/*
 * Interprets the bytes a program writes to a terminal and keeps the resulting screen as a grid of
 * cells. Feed splits the input into control characters, escape commands and UTF-8 characters;
 * Print, LineFeed and Command then change the current grid and the cursor. Main and alternate
 * screen have separate grids but share one cursor, saved on entry to the alternate screen and
 * restored on leaving. An unfinished sequence is kept for the next Feed, so the input may be cut
 * anywhere.
 */
#include "host/testing/terminal_screen.h"

#include <locale.h>
#include <wchar.h>

#include <algorithm>
#include <cstdlib>

namespace {

// wcwidth in the C library's UTF-8 locale, taken for this thread only.
int CharacterWidth(const std::string& utf8) {
  // Made once and kept for later calls. uselocale affects this thread alone, and the previous
  // locale has to be put back before returning.
  static locale_t utf8Locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  locale_t previous = uselocale(utf8Locale);
  wchar_t wide = 0;
  mbstate_t state{};
  int width = 1;
  // Bytes that do not decode as exactly one character keep width 1, as do characters for which
  // wcwidth says -1, so columns are never subtracted.
  if (mbrtowc(&wide, utf8.data(), utf8.size(), &state) == utf8.size()) width = wcwidth(wide);
  uselocale(previous);
  return width < 0 ? 1 : width;
}

// The lead byte alone decides: 0xE2 gives 3. A stray continuation byte (0x80 to 0xBF) gives 1, so
// the loops over text move on.
std::size_t Utf8Length(unsigned char lead) {
  if (lead >= 0xF0) return 4;
  if (lead >= 0xE0) return 3;
  if (lead >= 0xC0) return 2;
  return 1;
}

std::vector<int> NumbersOf(const std::string& parameters) {
  std::vector<int> numbers;
  std::size_t start = 0;
  // The `<=` lets an empty last field count: "2;5" gives 2 and 5, "3;" gives 3 and 0, and "" gives
  // a single 0. The result therefore has at least one number, which Command relies on.
  while (start <= parameters.size()) {
    std::size_t end = parameters.find(';', start);
    if (end == std::string::npos) end = parameters.size();
    numbers.push_back(std::atoi(parameters.substr(start, end - start).c_str()));
    start = end + 1;
  }
  return numbers;
}

}  // namespace

int TerminalScreen::ColumnsOf(const std::string& utf8) {
  int columns = 0;
  for (std::size_t i = 0; i < utf8.size();) {
    std::size_t length = Utf8Length(static_cast<unsigned char>(utf8[i]));
    columns += CharacterWidth(utf8.substr(i, length));
    i += length;
  }
  return columns;
}

TerminalScreen::TerminalScreen(int columns, int lines)
    : columns_(columns), lines_(lines), main_(Blank()), alternateGrid_(Blank()) {}

TerminalScreen::Grid TerminalScreen::Blank() const {
  return Grid(static_cast<std::size_t>(lines_),
              std::vector<std::string>(static_cast<std::size_t>(columns_), " "));
}

void TerminalScreen::Feed(const std::string& bytes) {
  // What the last call left over goes in front. If a three-byte character arrives as one byte and
  // then two, the first call stores the byte and the second prints the whole.
  std::string input = pending_ + bytes;
  pending_.clear();
  std::size_t i = 0;
  while (i < input.size()) {
    unsigned char c = static_cast<unsigned char>(input[i]);
    if (c == 0x1B) {
      if (i + 1 >= input.size()) {
        pending_ = input.substr(i);
        return;
      }
      if (input[i + 1] != '[') {  // another kind of escape: its one character is skipped
        i += 2;
        continue;
      }
      // A command runs up to its first byte from 0x40 to 0x7E: ESC [ 2;5H has the parameters "2;5"
      // and the final byte H.
      std::size_t end = i + 2;
      while (end < input.size() && !(input[end] >= 0x40 && input[end] <= 0x7E)) ++end;
      if (end >= input.size()) {
        pending_ = input.substr(i);
        return;
      }
      Command(input.substr(i + 2, end - i - 2), input[end]);
      i = end + 1;
    } else if (c == '\r') {
      column_ = 0;
      wrapPending_ = false;
      ++i;
    } else if (c == '\n') {
      LineFeed();
      wrapPending_ = false;
      ++i;
    } else if (c == '\b') {
      column_ = std::max(0, column_ - 1);
      wrapPending_ = false;
      ++i;
    } else if (c < 0x20 || c == 0x7F) {
      ++i;
    } else {
      std::size_t length = Utf8Length(c);
      if (i + length > input.size()) {
        pending_ = input.substr(i);
        return;
      }
      std::string character = input.substr(i, length);
      Print(character, CharacterWidth(character));
      i += length;
    }
  }
}

void TerminalScreen::Print(const std::string& character, int width) {
  Grid& grid = alternate_ ? alternateGrid_ : main_;
  if (width == 0) return;  // a combining mark: nothing of its own on this screen
  // A wide character does not fit in the last column: on 80 columns with the cursor at 79, 79 + 2
  // > 80 moves it to the next line whole.
  if (wrapPending_ || column_ + width > columns_) {
    column_ = 0;
    LineFeed();
    wrapPending_ = false;
  }
  grid[row_][column_] = character;
  // The second cell is empty rather than blank, so joining the row does not add a space after the
  // wide character.
  if (width == 2 && column_ + 1 < columns_) grid[row_][column_ + 1] = "";
  column_ += width;
  // The cursor rests on the last column until another character comes. A full line followed by CR
  // LF thus moves down one row, not two.
  if (column_ >= columns_) {
    column_ = columns_ - 1;
    wrapPending_ = true;
  }
}

void TerminalScreen::LineFeed() {
  Grid& grid = alternate_ ? alternateGrid_ : main_;
  if (row_ + 1 < lines_) {
    ++row_;
    return;
  }
  // At the bottom the top row is dropped and a blank one added; row_ stays, and the column is left
  // alone here.
  grid.erase(grid.begin());
  grid.push_back(std::vector<std::string>(static_cast<std::size_t>(columns_), " "));
}

void TerminalScreen::Command(const std::string& parameters, char final) {
  Grid& grid = alternate_ ? alternateGrid_ : main_;
  const bool isPrivate = !parameters.empty() && parameters[0] == '?';
  std::vector<int> numbers = NumbersOf(isPrivate ? parameters.substr(1) : parameters);
  const int first = numbers[0];
  // For the moves, a missing number or 0 means one step.
  const int count = std::max(1, first);
  wrapPending_ = false;
  auto clear = [&](int row, int from, int to) {
    for (int column = from; column < to; ++column) grid[row][column] = " ";
  };
  switch (final) {
    case 'H':
    case 'f':
      // Positions count from 1 in the command and from 0 here: "2;5" becomes row 1, column 4, and
      // no parameters mean the top left corner. Positions off the screen are pulled to its edge.
      row_ = std::clamp(std::max(1, first) - 1, 0, lines_ - 1);
      column_ = std::clamp(std::max(1, numbers.size() > 1 ? numbers[1] : 1) - 1, 0, columns_ - 1);
      break;
    case 'A':
      row_ = std::max(0, row_ - count);
      break;
    case 'B':
      row_ = std::min(lines_ - 1, row_ + count);
      break;
    case 'C':
      column_ = std::min(columns_ - 1, column_ + count);
      break;
    case 'D':
      column_ = std::max(0, column_ - count);
      break;
    case 'K':
      if (first == 0) clear(row_, column_, columns_);
      // The cursor's own cell is erased too, hence the + 1.
      if (first == 1) clear(row_, 0, column_ + 1);
      if (first == 2) clear(row_, 0, columns_);
      break;
    case 'J':
      if (first == 0) {
        clear(row_, column_, columns_);
        for (int row = row_ + 1; row < lines_; ++row) clear(row, 0, columns_);
      } else if (first == 2) {
        for (int row = 0; row < lines_; ++row) clear(row, 0, columns_);
      }
      break;
    case 'h':
    case 'l':
      if (!isPrivate) break;
      if (first == 25) cursorVisible_ = final == 'h';
      // Entering twice changes nothing the second time; otherwise the saved cursor would be
      // overwritten and the screen blanked. main_ is not touched meanwhile, so it shows again
      // unchanged on leaving.
      if (first == 1049 && final == 'h' && !alternate_) {
        savedRow_ = row_;
        savedColumn_ = column_;
        alternateGrid_ = Blank();
        alternate_ = true;
      } else if (first == 1049 && final == 'l' && alternate_) {
        lastAlternate_ = LinesOf(alternateGrid_);
        alternate_ = false;
        row_ = savedRow_;
        column_ = savedColumn_;
      }
      break;
    default:
      break;
  }
}

std::vector<std::string> TerminalScreen::LinesOf(const Grid& grid) {
  std::vector<std::string> lines;
  for (const std::vector<std::string>& row : grid) {
    std::string line;
    for (const std::string& cell : row) line += cell;
    // In a row of blanks nothing is found, and npos + 1 wraps to 0, which erases the whole line.
    line.erase(line.find_last_not_of(' ') + 1);
    lines.push_back(line);
  }
  return lines;
}

std::vector<std::string> TerminalScreen::Lines() const {
  return LinesOf(alternate_ ? alternateGrid_ : main_);
}
