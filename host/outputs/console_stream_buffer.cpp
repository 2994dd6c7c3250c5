#include "host/outputs/console_stream_buffer.h"

#include <windows.h>

#include "host/outputs/console_calls.h"

namespace {

// How many bytes the UTF-8 character that `lead` begins has; 1 for a byte that begins
// none (ASCII, or no UTF-8 at all, which the conversion shows as U+FFFD).
std::size_t CharacterLength(unsigned char lead) {
  if (lead >= 0xC0 && lead < 0xE0) return 2;
  if (lead >= 0xE0 && lead < 0xF0) return 3;
  if (lead >= 0xF0 && lead < 0xF8) return 4;
  return 1;
}

bool IsContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

std::wstring Utf16Of(const char* utf8, std::size_t count) {
  if (count == 0) return std::wstring();
  const int size = MultiByteToWideChar(CP_UTF8, 0, utf8, static_cast<int>(count), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(size > 0 ? size : 0), L'\0');
  if (size > 0) MultiByteToWideChar(CP_UTF8, 0, utf8, static_cast<int>(count), wide.data(), size);
  return wide;
}

}  // namespace

std::wstring TakeWholeCharacters(std::string* utf8) {
  std::size_t whole = utf8->size();
  // The last byte that is no continuation byte begins the last character; it is cut when
  // fewer bytes follow it than it announces. Only the last three bytes can be such a start.
  for (std::size_t back = 1; back <= 3 && back <= utf8->size(); ++back) {
    const auto byte = static_cast<unsigned char>((*utf8)[utf8->size() - back]);
    if (IsContinuation(byte)) continue;
    if (CharacterLength(byte) > back) whole = utf8->size() - back;
    break;
  }
  std::wstring wide = Utf16Of(utf8->data(), whole);
  utf8->erase(0, whole);
  return wide;
}

ConsoleStreamBuffer::ConsoleStreamBuffer(ConsoleCalls& calls, void* handle)
    : calls_(calls), handle_(handle) {}

ConsoleStreamBuffer::~ConsoleStreamBuffer() {
  if (!held_.empty()) calls_.Write(handle_, Utf16Of(held_.data(), held_.size()));
}

bool ConsoleStreamBuffer::Put(const char* bytes, std::size_t count) {
  std::lock_guard<std::mutex> hold(mutex_);
  held_.append(bytes, count);
  const std::wstring text = TakeWholeCharacters(&held_);
  return text.empty() || calls_.Write(handle_, text);
}

ConsoleStreamBuffer::int_type ConsoleStreamBuffer::overflow(int_type byte) {
  if (traits_type::eq_int_type(byte, traits_type::eof())) return traits_type::not_eof(byte);
  const char one = traits_type::to_char_type(byte);
  return Put(&one, 1) ? byte : traits_type::eof();
}

std::streamsize ConsoleStreamBuffer::xsputn(const char* bytes, std::streamsize count) {
  if (count <= 0) return 0;
  return Put(bytes, static_cast<std::size_t>(count)) ? count : 0;
}
