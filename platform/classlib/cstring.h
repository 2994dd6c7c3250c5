// CString: the class library's text, a reference-counted string of 8-bit characters.
//
// Contract:
// - One pointer in size. Copies share one buffer (the count is thread-safe); the first
//   change of a shared buffer copies it (copy on write). An empty string allocates nothing.
// - Built from a null `const char*` it is empty. Bytes are never interpreted by locale:
//   every text of the module is GBK and passes through unchanged.
// - Buffers come from the shared allocator; running out of memory raises the memory
//   exception and leaves the string as it was.
// - Substrings never fail: a start before the beginning counts from the beginning, a
//   negative length counts as zero, a range that runs past the end is cut at the end.
// - A string may hold zero bytes when built with an explicit length; GetLength counts them.
#pragma once

#include <atomic>
#include <cstdarg>

#include "platform/classlib/classlib_api.h"

namespace classlib_detail {

// The head of a non-empty string's shared block; the characters follow it directly
// (cstring.cpp describes the block). Known here so that the commonest operations (making,
// moving, copying and dropping a string, its length: cstring_inline.h) are compiled into
// the caller and only allocation and release call into the library.
struct StringBlockHeader {
  std::atomic<int> references;
  int length;
  int capacity;  // characters the block can hold, not counting the closing zero
};

}  // namespace classlib_detail

class CLASSLIB_API CString {
 public:
  CString() noexcept;
  // "" and null give the empty string without any call into the library.
  CString(const char* text);  // NOLINT: converts like the platform's string does
  // `length` bytes, zero bytes included; null bytes or a length <= 0 give the empty string.
  CString(const char* bytes, int length);
  CString(char ch, int repeat);  // repeat <= 0: empty
  CString(const CString& other) noexcept;
  CString(CString&& other) noexcept;
  ~CString();

  CString& operator=(const CString& other) noexcept;
  CString& operator=(CString&& other) noexcept;
  CString& operator=(const char* text);
  CString& operator=(char ch);

  CString& operator+=(const CString& other);
  CString& operator+=(const char* text);
  CString& operator+=(char ch);
  void Append(const char* bytes, int length);

  int GetLength() const noexcept;
  bool IsEmpty() const noexcept;
  void Empty() noexcept;

  // Never null: an empty string gives "".
  operator const char*() const noexcept;  // NOLINT: the platform's string converts
  const char* GetString() const noexcept;
  // index must lie in 0 .. GetLength() - 1.
  char GetAt(int index) const noexcept;
  char operator[](int index) const noexcept;

  CString Left(int count) const;
  CString Right(int count) const;
  CString Mid(int first) const;
  CString Mid(int first, int count) const;

  // printf-style formatting into this string (replacing its contents). The arguments may
  // point into this string. A result too long to hold raises the memory exception.
  void Format(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void FormatV(const char* format, va_list args);

  // Byte-wise comparison (unsigned bytes): < 0, 0 or > 0.
  int Compare(const char* text) const noexcept;

  // Identity of the shared buffer (null for an empty string): lets tests see sharing.
  const void* BufferIdentity() const noexcept;

 private:
  static classlib_detail::StringBlockHeader* HeaderOf(const char* characters) noexcept {
    return reinterpret_cast<classlib_detail::StringBlockHeader*>(const_cast<char*>(characters)) - 1;
  }
  // Drops one reference to a block's characters (null: nothing); the last one frees it.
  static void ReleaseCharacters(char* characters) noexcept {
    if (characters != nullptr &&
        HeaderOf(characters)->references.fetch_sub(1, std::memory_order_acq_rel) == 1) {
      FreeBlock(characters);
    }
  }
  // The block of a string no longer referred to, back to the shared allocator.
  static void FreeBlock(char* characters) noexcept;
  // A new block holding a copy of a non-empty zero-terminated text.
  static char* NewText(const char* text);

  // The joined text of two byte ranges, in a block of exactly its size.
  CString(const char* left, int leftLength, const char* right, int rightLength);
  friend CLASSLIB_API CString operator+(const CString& left, const CString& right);
  friend CLASSLIB_API CString operator+(const CString& left, const char* right);
  friend CLASSLIB_API CString operator+(const char* left, const CString& right);
  friend CLASSLIB_API CString operator+(const CString& left, char right);

  char* data_;  // characters of a shared block, or null for the empty string
};

// The commonest operations are compiled into the caller. The library itself defines them
// out of line and exports them, as it has since its first version, so that programs built
// against the earlier headers (which called them) still find them; in the library they
// are its own definitions, in every caller hidden inline copies of the same code.
#if !defined(CLASSLIB_BUILDING)
#define CLASSLIB_STRING_INLINE inline
#include "platform/classlib/cstring_inline.h"
#undef CLASSLIB_STRING_INLINE
#endif

CLASSLIB_API CString operator+(const CString& left, const CString& right);
CLASSLIB_API CString operator+(const CString& left, const char* right);
CLASSLIB_API CString operator+(const char* left, const CString& right);
CLASSLIB_API CString operator+(const CString& left, char right);

CLASSLIB_API bool operator==(const CString& left, const CString& right) noexcept;
CLASSLIB_API bool operator==(const CString& left, const char* right) noexcept;
CLASSLIB_API bool operator==(const char* left, const CString& right) noexcept;
CLASSLIB_API bool operator!=(const CString& left, const CString& right) noexcept;
CLASSLIB_API bool operator!=(const CString& left, const char* right) noexcept;
CLASSLIB_API bool operator!=(const char* left, const CString& right) noexcept;
CLASSLIB_API bool operator<(const CString& left, const CString& right) noexcept;
