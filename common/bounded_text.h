// The limits on the files both programs are given to read (pollhost's channel table,
// instrument-sim's config), and the reader that holds them.
//
// A line holds at most LongestInputLine bytes (its line end not counted) and a file at
// most LargestInputFile bytes: enough for any table or config a person writes (a table
// of that size has several hundred thousand rows), little enough that the 32-bit product
// keeps a table of that size, its requests and its outputs in memory. Whatever a file
// holds (/dev/zero, an endless line, a pipe that never ends) is refused with the limit
// it broke, after reading at most one byte past it.
#pragma once

#include <cstddef>
#include <string>

constexpr std::size_t LongestInputLine = 64 * 1024;
constexpr std::size_t LargestInputFile = 16 * 1024 * 1024;

// What a parser says of a line past LongestInputLine, after "SOURCE:LINE: ".
std::string LineTooLongProblem();
// What a reader says of a file past LargestInputFile, after "SOURCE: ".
std::string FileTooLargeProblem();

// Collects a file's text as it is read, chunk by chunk.
class BoundedText {
 public:
  // Adds bytes just read. False once reading can stop: the text is past
  // LargestInputFile (TooLarge), or its last line is already past LongestInputLine (the
  // text then ends inside that line, and the parser refuses it by its number).
  bool Add(const char* bytes, std::size_t count);
  bool TooLarge() const { return tooLarge_; }
  const std::string& Text() const { return text_; }

 private:
  std::string text_;
  std::size_t lineLength_ = 0;  // bytes since the last line feed
  bool tooLarge_ = false;
};
