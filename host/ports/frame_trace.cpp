#include "host/ports/frame_trace.h"

#include <cstdio>

#include "host/base/time_text.h"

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

void FrameTrace::Write(const std::string& frame, int timeoutMilliseconds) {
  Trace(">", frame);
  Wrapped().Write(frame, timeoutMilliseconds);
}

std::string FrameTrace::ReadUntil(char terminator, int timeoutMilliseconds) {
  std::string reply = Wrapped().ReadUntil(terminator, timeoutMilliseconds);
  Trace("<", reply);
  return reply;
}

std::string FrameTraceLine(int port, const std::string& mark, const std::string& bytes) {
  std::string line = ClockTimeText(HostTime()) + " port " + std::to_string(port) + " " + mark;
  if (!bytes.empty()) line += " " + EscapeFrame(bytes);
  return line;
}

void FrameTrace::Trace(const char* mark, const std::string& bytes) {
  writeLine_(FrameTraceLine(port_, mark, bytes));
}
