/*
 * Views characters of a string without copying them.
 */
#include "protocol/text_range.h"

TextRange SubRange(const CString& text, int first, int count) noexcept {
  const int length = text.GetLength();
  if (first < 0) first = 0;
  if (first > length) first = length;
  if (count < 0) count = 0;
  // Compared with the characters left, because first + count could overflow for a large count.
  if (count > length - first) count = length - first;
  return TextRange{text.GetString() + first, count};
}

TextRange WholeRange(const CString& text) noexcept {
  return TextRange{text.GetString(), text.GetLength()};
}
