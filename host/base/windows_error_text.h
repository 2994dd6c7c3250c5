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
// Some texts name what failed by an insert ("Bad EXE format for %1."): `insert` (UTF-8,
// the file's name) takes the place of every %1. The inserts are filled here rather than by
// FormatMessage, which would read as many arguments as the text names, and the system
// texts that name more than one are not the ones a file's open gives.
inline std::string WindowsErrorText(DWORD code, const std::string& insert = std::string()) {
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
  if (!insert.empty()) {
    for (std::size_t at = words.find("%1"); at != std::string::npos;
         at = words.find("%1", at + insert.size())) {
      words.replace(at, 2, insert);
    }
  }
  return words.empty() ? "system error " + std::to_string(code) : words;
}

#endif
