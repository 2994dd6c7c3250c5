// CString's shared block.
//
// A non-empty string points at the characters of one block from the shared allocator:
//
//   [references: atomic int][length: int][capacity: int][capacity + 1 characters]
//                                                        ^ data_
//
// The characters are followed by a zero byte at index length, so that the string converts
// to `const char*` without a copy. A block is changed in place only while its reference
// count is 1; a shared block is never written (copy on write). Every change that needs a
// new block allocates it before it lets go of the old one, so running out of memory leaves
// the string as it was.
#include "platform/classlib/cstring.h"

#include <atomic>
#include <climits>
#include <cstdio>
#include <cstring>
#include <new>

#include "platform/classlib/allocator.h"
#include "platform/classlib/exceptions.h"

// What callers compile inline (cstring_inline.h), defined here as the library's own
// exported functions.
#define CLASSLIB_STRING_INLINE
#include "platform/classlib/cstring_inline.h"
#undef CLASSLIB_STRING_INLINE

static_assert(sizeof(CString) == sizeof(char*), "a CString is one pointer");
#if defined(__i386__)
static_assert(sizeof(CString) == 4, "a CString is 4 bytes in the 32-bit build");
#endif

namespace {

// The header is declared with CString, whose inline operations read and count it.
struct StringBlock : classlib_detail::StringBlockHeader {
  char* Characters() noexcept { return reinterpret_cast<char*>(this + 1); }
};
static_assert(sizeof(StringBlock) == sizeof(classlib_detail::StringBlockHeader),
              "the characters follow the header that CString's inline operations know");

// The longest string whose block size still fits in an int.
constexpr long long kMaxLength = INT_MAX - static_cast<long long>(sizeof(StringBlock)) - 1;

StringBlock* BlockOf(const char* characters) noexcept {
  return reinterpret_cast<StringBlock*>(const_cast<char*>(characters)) - 1;
}

// A new block with one reference, room for `capacity` characters and `length` of them in
// use (the caller fills them). Raises the memory exception when it cannot be had.
char* NewBlock(long long length, long long capacity) {
  if (length < 0 || capacity < length || capacity > kMaxLength) AfxThrowMemoryException();
  void* raw = AfxAllocate(sizeof(StringBlock) + static_cast<std::size_t>(capacity) + 1);
  StringBlock* block = ::new (raw) StringBlock;
  block->references.store(1, std::memory_order_relaxed);
  block->length = static_cast<int>(length);
  block->capacity = static_cast<int>(capacity);
  block->Characters()[length] = '\0';
  return block->Characters();
}

char* NewString(const char* bytes, long long length) {
  char* characters = NewBlock(length, length);
  std::memcpy(characters, bytes, static_cast<std::size_t>(length));
  return characters;
}

void AddReference(char* characters) noexcept {
  if (characters != nullptr) {
    BlockOf(characters)->references.fetch_add(1, std::memory_order_relaxed);
  }
}

void FreeUnreferencedBlock(char* characters) noexcept {
  StringBlock* block = BlockOf(characters);
  block->~StringBlock();
  AfxRelease(block);
}

void ReleaseReference(char* characters) noexcept {
  if (characters == nullptr) return;
  if (BlockOf(characters)->references.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    FreeUnreferencedBlock(characters);
  }
}

// True when `characters` is a block that only this string refers to, with room for
// `length` characters: it may then be written in place.
bool WritableInPlace(const char* characters, long long length) noexcept {
  if (characters == nullptr) return false;
  StringBlock* block = BlockOf(characters);
  return block->references.load(std::memory_order_acquire) == 1 && length <= block->capacity;
}

long long LengthOf(const char* text) noexcept {
  return text != nullptr ? static_cast<long long>(std::strlen(text)) : 0;
}

int CompareBytes(const char* left, long long leftLength, const char* right,
                 long long rightLength) noexcept {
  const long long common = leftLength < rightLength ? leftLength : rightLength;
  if (common > 0) {
    // memcmp compares as unsigned char, so GBK lead bytes sort above ASCII.
    const int result = std::memcmp(left, right, static_cast<std::size_t>(common));
    if (result != 0) return result < 0 ? -1 : 1;
  }
  return leftLength < rightLength ? -1 : (leftLength > rightLength ? 1 : 0);
}

}  // namespace

void CString::FreeBlock(char* characters) noexcept { FreeUnreferencedBlock(characters); }

char* CString::NewText(const char* text) { return NewString(text, LengthOf(text)); }

CString::CString(const char* bytes, int length) : data_(nullptr) {
  if (bytes != nullptr && length > 0) data_ = NewString(bytes, length);
}

CString::CString(char ch, int repeat) : data_(nullptr) {
  if (repeat > 0) {
    data_ = NewBlock(repeat, repeat);
    std::memset(data_, static_cast<unsigned char>(ch), static_cast<std::size_t>(repeat));
  }
}

CString& CString::operator=(const CString& other) noexcept {
  if (data_ != other.data_) {
    AddReference(other.data_);
    ReleaseReference(data_);
    data_ = other.data_;
  }
  return *this;
}

CString& CString::operator=(const char* text) {
  const long long length = LengthOf(text);
  if (length == 0) {
    Empty();
  } else if (WritableInPlace(data_, length)) {
    // memmove: the text may be part of this very string.
    std::memmove(data_, text, static_cast<std::size_t>(length));
    data_[length] = '\0';
    BlockOf(data_)->length = static_cast<int>(length);
  } else {
    char* replacement = NewString(text, length);
    ReleaseReference(data_);
    data_ = replacement;
  }
  return *this;
}

CString& CString::operator=(char ch) {
  char* replacement = NewString(&ch, 1);
  ReleaseReference(data_);
  data_ = replacement;
  return *this;
}

CString& CString::operator+=(const CString& other) {
  if (data_ == nullptr) {
    *this = other;  // nothing to join: share the other's block
  } else {
    Append(other.data_, other.GetLength());
  }
  return *this;
}

CString& CString::operator+=(const char* text) {
  const long long length = LengthOf(text);
  if (length > INT_MAX) AfxThrowMemoryException();
  Append(text, static_cast<int>(length));
  return *this;
}

CString& CString::operator+=(char ch) {
  Append(&ch, 1);
  return *this;
}

void CString::Append(const char* bytes, int length) {
  if (bytes == nullptr || length <= 0) return;
  const long long oldLength = GetLength();
  const long long newLength = oldLength + length;
  if (WritableInPlace(data_, newLength)) {
    std::memmove(data_ + oldLength, bytes, static_cast<std::size_t>(length));
    data_[newLength] = '\0';
    BlockOf(data_)->length = static_cast<int>(newLength);
    return;
  }
  // A string that is appended to in place grows by half again, so that repeated appends
  // copy each character a bounded number of times; a shared one is copied at its size.
  long long capacity = newLength;
  if (data_ != nullptr && BlockOf(data_)->references.load(std::memory_order_acquire) == 1) {
    const long long generous = oldLength + oldLength / 2;
    if (generous > capacity) capacity = generous < kMaxLength ? generous : kMaxLength;
  }
  char* replacement = NewBlock(newLength, capacity);
  if (oldLength > 0) std::memcpy(replacement, data_, static_cast<std::size_t>(oldLength));
  std::memcpy(replacement + oldLength, bytes, static_cast<std::size_t>(length));
  ReleaseReference(data_);
  data_ = replacement;
}

char CString::GetAt(int index) const noexcept { return data_[index]; }

char CString::operator[](int index) const noexcept { return data_[index]; }

CString CString::Left(int count) const { return Mid(0, count); }

CString CString::Right(int count) const {
  const int length = GetLength();
  if (count > length) count = length;
  return Mid(length - (count > 0 ? count : 0), count);
}

CString CString::Mid(int first) const { return Mid(first, INT_MAX); }

CString CString::Mid(int first, int count) const {
  const int length = GetLength();
  if (first < 0) first = 0;
  if (first > length) first = length;
  if (count < 0) count = 0;
  if (count > length - first) count = length - first;
  if (count == length) return *this;  // the whole string: share it
  return CString(data_ + first, count);
}

void CString::Format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  try {
    FormatV(format, args);
  } catch (...) {
    va_end(args);
    throw;
  }
  va_end(args);
}

void CString::FormatV(const char* format, va_list args) {
  if (format == nullptr) {
    Empty();
    return;
  }
  va_list measuring;
  va_copy(measuring, args);
  const int length = std::vsnprintf(nullptr, 0, format, measuring);
  va_end(measuring);
  // A negative length is a result that vsnprintf cannot deliver (longer than INT_MAX):
  // it cannot be held, like any other string too long for memory.
  if (length < 0) AfxThrowMemoryException();
  if (length == 0) {
    Empty();
    return;
  }
  // Formatted into a new block: the arguments may point into this string's own one.
  char* replacement = NewBlock(length, length);
  std::vsnprintf(replacement, static_cast<std::size_t>(length) + 1, format, args);
  ReleaseReference(data_);
  data_ = replacement;
}

int CString::Compare(const char* text) const noexcept {
  return CompareBytes(GetString(), GetLength(), text != nullptr ? text : "", LengthOf(text));
}

const void* CString::BufferIdentity() const noexcept { return data_; }

CString::CString(const char* left, int leftLength, const char* right, int rightLength)
    : data_(nullptr) {
  const long long length = static_cast<long long>(leftLength) + rightLength;
  if (length == 0) return;
  data_ = NewBlock(length, length);
  if (leftLength > 0) std::memcpy(data_, left, static_cast<std::size_t>(leftLength));
  if (rightLength > 0) {
    std::memcpy(data_ + leftLength, right, static_cast<std::size_t>(rightLength));
  }
}

// A join with an empty side shares the other side's block.
CString operator+(const CString& left, const CString& right) {
  if (right.IsEmpty()) return left;
  if (left.IsEmpty()) return right;
  return CString(left.data_, left.GetLength(), right.data_, right.GetLength());
}

CString operator+(const CString& left, const char* right) {
  const long long rightLength = LengthOf(right);
  if (rightLength == 0) return left;
  if (rightLength > INT_MAX) AfxThrowMemoryException();
  return CString(left.data_, left.GetLength(), right, static_cast<int>(rightLength));
}

CString operator+(const char* left, const CString& right) {
  const long long leftLength = LengthOf(left);
  if (leftLength == 0) return right;
  if (leftLength > INT_MAX) AfxThrowMemoryException();
  return CString(left, static_cast<int>(leftLength), right.data_, right.GetLength());
}

CString operator+(const CString& left, char right) {
  return CString(left.data_, left.GetLength(), &right, 1);
}

bool operator==(const CString& left, const CString& right) noexcept {
  return left.BufferIdentity() == right.BufferIdentity() ||
         CompareBytes(left.GetString(), left.GetLength(), right.GetString(), right.GetLength()) ==
             0;
}

bool operator==(const CString& left, const char* right) noexcept {
  return left.Compare(right) == 0;
}

bool operator==(const char* left, const CString& right) noexcept {
  return right.Compare(left) == 0;
}

bool operator!=(const CString& left, const CString& right) noexcept { return !(left == right); }

bool operator!=(const CString& left, const char* right) noexcept { return !(left == right); }

bool operator!=(const char* left, const CString& right) noexcept { return !(left == right); }

bool operator<(const CString& left, const CString& right) noexcept {
  return CompareBytes(left.GetString(), left.GetLength(), right.GetString(), right.GetLength()) < 0;
}
