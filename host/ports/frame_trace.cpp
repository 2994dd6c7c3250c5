#include "host/ports/frame_trace.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <mutex>

#include "host/outputs/event_output.h"

std::string EscapeFrame(const std::string& bytes) {
  std::string out;
  for (unsigned char c : bytes) {
    switch (c) {
      case '\r':
        out += "\\r";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\\':
        out += "\\\\";
        break;
      default:
        if (c >= 0x20 && c < 0x7F) {
          out += static_cast<char>(c);
        } else {
          char escaped[8];
          std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
          out += escaped;
        }
    }
  }
  return out;
}

void FrameTrace::Write(int port, char direction, const std::string& bytes) {
  auto now = std::chrono::system_clock::now().time_since_epoch();
  long long milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(now).count();
  std::time_t seconds = static_cast<std::time_t>(milliseconds / 1000);
  std::tm parts{};
  gmtime_r(&seconds, &parts);
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%02d:%02d:%02d.%03d", parts.tm_hour, parts.tm_min,
                parts.tm_sec, static_cast<int>(milliseconds % 1000));
  std::string line = std::string(stamp) + " port " + std::to_string(port) + " " + direction;
  if (!bytes.empty()) line += " " + EscapeFrame(bytes);
  std::lock_guard<std::mutex> hold(TerminalMutex());
  out_ << line << '\n' << std::flush;
}
