#include "host/base/text_encoding.h"

#include <cstddef>

#if defined(_WIN32)
#include <windows.h>
#else
#include <iconv.h>

#include <cerrno>
#include <stdexcept>
#endif

namespace {

constexpr char ReplacementCharacter[] = "\xEF\xBF\xBD";  // U+FFFD in UTF-8

}  // namespace

#if defined(_WIN32)
// Windows: the system's code pages. GBK is code page 936; every conversion goes through
// UTF-16, the system's own text. MB_ERR_INVALID_CHARS makes a sequence that is not text of
// the code page an error instead of a silent default character.

namespace {

constexpr UINT GbkCodePage = 936;

// The UTF-16 of [bytes, bytes + count) in `codePage`; false when a sequence is invalid.
bool ToWide(UINT codePage, const char* bytes, int count, std::wstring* wide) {
  wide->clear();
  if (count == 0) return true;
  int size = MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, bytes, count, nullptr, 0);
  if (size <= 0) return false;
  wide->resize(static_cast<std::size_t>(size));
  return MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, bytes, count, wide->data(), size) ==
         size;
}

// UTF-16 to `codePage`; false when a character has no form there (the system would put
// its default character in its place).
bool FromWide(UINT codePage, const std::wstring& wide, std::string* bytes) {
  bytes->clear();
  if (wide.empty()) return true;
  const int count = static_cast<int>(wide.size());
  // The default-character flag cannot be asked for with UTF-8, which has every character.
  BOOL usedDefault = FALSE;
  BOOL* askUsedDefault = codePage == CP_UTF8 ? nullptr : &usedDefault;
  const DWORD flags = codePage == CP_UTF8 ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS;
  int size =
      WideCharToMultiByte(codePage, flags, wide.data(), count, nullptr, 0, nullptr, askUsedDefault);
  if (size <= 0 || usedDefault) return false;
  bytes->resize(static_cast<std::size_t>(size));
  return WideCharToMultiByte(codePage, flags, wide.data(), count, bytes->data(), size, nullptr,
                             askUsedDefault) == size &&
         !usedDefault;
}

}  // namespace

std::string GbkToUtf8(const std::string& gbk) {
  std::wstring wide;
  std::string utf8;
  if (ToWide(GbkCodePage, gbk.data(), static_cast<int>(gbk.size()), &wide) &&
      FromWide(CP_UTF8, wide, &utf8)) {
    return utf8;
  }
  // Damaged text: character by character (one or two bytes), each byte that starts no
  // character becoming one U+FFFD.
  std::string out;
  std::size_t at = 0;
  while (at < gbk.size()) {
    const std::size_t length =
        IsDBCSLeadByteEx(GbkCodePage, static_cast<BYTE>(gbk[at])) && at + 1 < gbk.size() ? 2 : 1;
    std::string character;
    if (ToWide(GbkCodePage, gbk.data() + at, static_cast<int>(length), &wide) &&
        FromWide(CP_UTF8, wide, &character)) {
      out += character;
      at += length;
    } else {
      out += ReplacementCharacter;
      ++at;
    }
  }
  return out;
}

bool Utf8ToGbk(const std::string& utf8, std::string* gbk) {
  std::wstring wide;
  std::string out;
  if (!ToWide(CP_UTF8, utf8.data(), static_cast<int>(utf8.size()), &wide) ||
      !FromWide(GbkCodePage, wide, &out)) {
    return false;
  }
  *gbk = out;
  return true;
}

bool IsUtf8(const std::string& text) {
  std::wstring wide;
  return ToWide(CP_UTF8, text.data(), static_cast<int>(text.size()), &wide);
}

#else
// POSIX: iconv.

namespace {

// One iconv conversion descriptor for one call; iconv descriptors carry shift state and
// must not be shared between threads.
class Converter {
 public:
  Converter(const char* to, const char* from) : handle_(iconv_open(to, from)) {
    if (handle_ == reinterpret_cast<iconv_t>(-1)) {
      throw std::runtime_error(std::string("iconv cannot convert from ") + from + " to " + to);
    }
  }
  ~Converter() { iconv_close(handle_); }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  // Converts as much of [*in, *in + *left) as it can, appending to `out`. Returns 0 when
  // all input was taken, else the errno that stopped it (EILSEQ or EINVAL).
  int Convert(char** in, std::size_t* left, std::string* out) {
    char buffer[256];
    while (*left > 0) {
      char* next = buffer;
      std::size_t room = sizeof buffer;
      std::size_t result = iconv(handle_, in, left, &next, &room);
      out->append(buffer, static_cast<std::size_t>(next - buffer));
      if (result == static_cast<std::size_t>(-1) && errno != E2BIG) return errno;
    }
    return 0;
  }

 private:
  iconv_t handle_;
};

}  // namespace

std::string GbkToUtf8(const std::string& gbk) {
  Converter converter("UTF-8", "GBK");
  std::string input = gbk;  // iconv wants a mutable pointer
  char* in = input.data();
  std::size_t left = input.size();
  std::string out;
  while (converter.Convert(&in, &left, &out) != 0) {
    out += ReplacementCharacter;
    ++in;
    --left;
  }
  return out;
}

bool Utf8ToGbk(const std::string& utf8, std::string* gbk) {
  Converter converter("GBK", "UTF-8");
  std::string input = utf8;
  char* in = input.data();
  std::size_t left = input.size();
  std::string out;
  if (converter.Convert(&in, &left, &out) != 0) return false;
  *gbk = out;
  return true;
}

bool IsUtf8(const std::string& text) {
  Converter converter("UTF-32LE", "UTF-8");
  std::string input = text;
  char* in = input.data();
  std::size_t left = input.size();
  std::string out;
  return converter.Convert(&in, &left, &out) == 0;
}

#endif
