// A model of the screen of a terminal, for tests of what a program shows on one: the
// bytes it wrote go in, the lines a person would see come out.
//
// It follows what xterm-like terminals do with the commands pollhost uses: printable
// UTF-8 (a character as wide as the C library's wcwidth says, in a UTF-8 locale), CR,
// LF (scrolling at the bottom), BS, wrapping at the right margin, and of ESC [ ... the
// cursor moves (H, f, A, B, C, D), erasing (J, K), attributes (m, ignored), the
// alternate screen (?1049 h / l, which saves and restores the cursor) and the cursor's
// visibility (?25 h / l). Anything else is ignored.
#pragma once

#include <string>
#include <vector>

class TerminalScreen {
 public:
  TerminalScreen(int columns, int lines);
  void Feed(const std::string& bytes);

  // The screen now shown, one string per line without trailing blanks.
  std::vector<std::string> Lines() const;
  // The alternate screen as it was when the program last gave it back (empty: never).
  const std::vector<std::string>& LastAlternateScreen() const { return lastAlternate_; }
  bool OnAlternateScreen() const { return alternate_; }
  bool CursorVisible() const { return cursorVisible_; }
  // The columns `utf8` takes on this screen.
  static int ColumnsOf(const std::string& utf8);

 private:
  using Grid = std::vector<std::vector<std::string>>;  // a cell: its character's bytes
  void Print(const std::string& character, int width);
  void LineFeed();
  void Command(const std::string& parameters, char final);
  static std::vector<std::string> LinesOf(const Grid& grid);
  Grid Blank() const;

  int columns_;
  int lines_;
  Grid main_;
  Grid alternateGrid_;
  bool alternate_ = false;
  bool cursorVisible_ = true;
  int row_ = 0;
  int column_ = 0;
  bool wrapPending_ = false;  // the last column was written: the next character wraps
  int savedRow_ = 0;
  int savedColumn_ = 0;
  std::vector<std::string> lastAlternate_;
  std::string pending_;  // an incomplete UTF-8 character or command, awaiting more bytes
};
