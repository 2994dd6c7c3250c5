// The bodies of CString's commonest operations: making, moving, copying and dropping a
// string, and reading it. Included twice over: by cstring.h for every caller, where they
// are inline, and by cstring.cpp once, where CLASSLIB_STRING_INLINE is empty and they
// become the library's exported definitions. Nothing else includes this file.
//
// No include guard: each includer defines CLASSLIB_STRING_INLINE first.

CLASSLIB_STRING_INLINE CString::CString() noexcept : data_(nullptr) {}

CLASSLIB_STRING_INLINE CString::CString(const char* text) : data_(nullptr) {
  if (text != nullptr && text[0] != '\0') data_ = NewText(text);
}

CLASSLIB_STRING_INLINE CString::CString(const CString& other) noexcept : data_(other.data_) {
  if (data_ != nullptr) HeaderOf(data_)->references.fetch_add(1, std::memory_order_relaxed);
}

CLASSLIB_STRING_INLINE CString::CString(CString&& other) noexcept : data_(other.data_) {
  other.data_ = nullptr;
}

CLASSLIB_STRING_INLINE CString::~CString() { ReleaseCharacters(data_); }

CLASSLIB_STRING_INLINE CString& CString::operator=(CString&& other) noexcept {
  if (this != &other) {
    char* released = data_;
    data_ = other.data_;
    other.data_ = nullptr;
    ReleaseCharacters(released);
  }
  return *this;
}

CLASSLIB_STRING_INLINE int CString::GetLength() const noexcept {
  return data_ != nullptr ? HeaderOf(data_)->length : 0;
}

CLASSLIB_STRING_INLINE bool CString::IsEmpty() const noexcept { return GetLength() == 0; }

CLASSLIB_STRING_INLINE void CString::Empty() noexcept {
  char* released = data_;
  data_ = nullptr;
  ReleaseCharacters(released);
}

CLASSLIB_STRING_INLINE CString::operator const char*() const noexcept { return GetString(); }

CLASSLIB_STRING_INLINE const char* CString::GetString() const noexcept {
  return data_ != nullptr ? data_ : "";
}
