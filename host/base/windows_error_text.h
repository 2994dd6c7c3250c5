// The system's own words for a Windows error code (GetLastError), for messages: what
// strerror is on POSIX. Header-only, so that the module's tests, which do not link the
// reference host, give the same texts.
#pragma once

#if defined(_WIN32)

#include <windows.h>

#include <string>

// "The system cannot find the file specified" for 2, in the user's language and in UTF-8
// like every message of the host; "system error N" for a code the system has no text for.
// The text's closing full stop and line break are dropped, since it ends a message of ours.
inline std::string WindowsErrorText(DWORD code) {
  wchar_t* text = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string words;
  if (length > 0 && text != nullptr) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), nullptr, 0,
                                         nullptr, nullptr);
    words.resize(size > 0 ? static_cast<std::size_t>(size) : 0);
    if (size > 0) {
      WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), words.data(), size, nullptr,
                          nullptr);
    }
  }
  if (text != nullptr) LocalFree(text);
  while (!words.empty() && (words.back() == '\n' || words.back() == '\r' || words.back() == ' ' ||
                            words.back() == '.')) {
    words.pop_back();
  }
  return words.empty() ? "system error " + std::to_string(code) : words;
}

#endif
