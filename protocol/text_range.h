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
TextRange SubRange(const CString& text, int first, int count) noexcept;
// The view of the whole text.
TextRange WholeRange(const CString& text) noexcept;
