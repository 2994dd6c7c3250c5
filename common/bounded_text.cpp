/*
 * Words the two limit messages and collects a file's text, carrying the length of the unfinished
 * line from call to call so that a line split over several chunks is measured whole.
 */
#include "common/bounded_text.h"

#include <cstring>

std::string LineTooLongProblem() {
  return "the line is too long: more than " + std::to_string(LongestInputLine) + " bytes";
}

std::string FileTooLargeProblem() {
  return "too large: more than " + std::to_string(LargestInputFile) + " bytes (" +
         std::to_string(LargestInputFile / (1024 * 1024)) + " MiB)";
}

bool BoundedText::Add(const char* bytes, std::size_t count) {
  if (text_.size() + count > LargestInputFile) {
    tooLarge_ = true;
    return false;
  }
  text_.append(bytes, count);
  // A CR before the line feed is the line end's, so one byte more may still be the line's.
  constexpr std::size_t LongestKept = LongestInputLine + 1;
  const char* end = bytes + count;
  for (const char* at = bytes; at < end;) {
    const void* feed = std::memchr(at, '\n', static_cast<std::size_t>(end - at));
    const char* lineEnd = feed == nullptr ? end : static_cast<const char*>(feed);
    lineLength_ += static_cast<std::size_t>(lineEnd - at);
    // The chunk is already in text_, so the parser will meet the long line itself: a count of
    // 65537 still passes, 65538 stops the reading.
    if (lineLength_ > LongestKept) return false;
    if (feed == nullptr) break;
    lineLength_ = 0;
    at = lineEnd + 1;
  }
  return true;
}
