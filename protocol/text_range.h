// TextRange: a view of some characters of a CString, cut by the string's substring rules.
//
// The codecs read fields out of frames and replies many times per poll cycle; a view lets
// them do so without copying each field into a string of its own. The cut is exactly that
// of CString::Mid: a start before the beginning counts from the beginning, a negative
// count is zero, and a range that runs past the end is cut at the end.
#pragma once

#include "platform/classlib/cstring.h"

struct TextRange {
  const char* Chars;  // valid while the string it views lives and is not changed
  int Count;
};

// The view of text.Mid(first, count).
inline TextRange SubRange(const CString& text, int first, int count) noexcept {
  const int length = text.GetLength();
  if (first < 0) first = 0;
  if (first > length) first = length;
  if (count < 0) count = 0;
  if (count > length - first) count = length - first;
  return TextRange{text.GetString() + first, count};
}

// The view of the whole text.
inline TextRange WholeRange(const CString& text) noexcept {
  return TextRange{text.GetString(), text.GetLength()};
}
