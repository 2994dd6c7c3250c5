#include "host/base/text_encoding.h"

#include <iconv.h>

#include <cerrno>
#include <cstddef>
#include <stdexcept>

namespace {

constexpr char ReplacementCharacter[] = "\xEF\xBF\xBD";  // U+FFFD in UTF-8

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
