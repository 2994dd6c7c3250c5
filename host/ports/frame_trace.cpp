/*
 * Turns each write and read passed to the wrapped backend into one line of text for the line
 * writer. ShownBytes renders the bytes in the form chosen at construction and TraceLine puts the
 * time, port and mark before them; the frame and the reply themselves go on unchanged.
 */
#include "host/ports/frame_trace.h"

#include <cstdio>

#include "host/base/hex_dump.h"

std::string EscapeFrame(const std::string& bytes) {
  std::string out;
  // Unsigned, so that a byte such as 0xB7 reaches %02X as B7 and not sign-extended.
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
      // Doubled, so that a backslash on the line cannot be mistaken for the start of an escape.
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

std::string HexFrame(const std::string& bytes) {
  if (bytes.empty()) return "";
  return HexDigits(bytes) + "  |" + AsciiColumn(bytes) + "|";
}

std::string ShownBytes(const std::string& bytes, TraceForm form) {
  return form == TraceForm::Hex ? HexFrame(bytes) : EscapeFrame(bytes);
}

std::string TraceLine(int port, const std::string& mark, const std::string& what, ShownZone zone) {
  return ReadableTime(HostTime(), zone) + " port " + std::to_string(port) + " " + mark + " " + what;
}

void FrameTrace::Write(const std::string& frame, int timeoutMilliseconds) {
  Trace(">", ShownBytes(frame, form_));
  Wrapped().Write(frame, timeoutMilliseconds);
}

// A read that throws leaves no "<" line, since tracing waits for the result.
PortRead FrameTrace::ReadUntil(char terminator, int timeoutMilliseconds) {
  PortRead read = Wrapped().ReadUntil(terminator, timeoutMilliseconds);
  const std::string& reply = read.Bytes;
  if (read.AtTerminator) {
    Trace("<", ShownBytes(reply, form_));
  } else {
    std::string line = "time-out after " + std::to_string(timeoutMilliseconds) + " ms, " +
                       std::to_string(reply.size()) + (reply.size() == 1 ? " byte" : " bytes");
    if (!reply.empty()) line += ": " + ShownBytes(reply, form_);
    Trace("<", line);
  }
  return read;
}

void FrameTrace::Trace(const char* mark, const std::string& what) {
  writeLine_(TraceLine(port_, mark, what, zone_));
}
