/*
 * Builds each line from three parts, offset, hex and ASCII, padding the hex part to a fixed width
 * of 49 characters (16 times 3, plus the group gap).
 */
#include "host/base/hex_dump.h"

#include <cstdio>

namespace {

constexpr std::size_t BytesPerLine = 16;
constexpr std::size_t BytesPerGroup = 8;

}  // namespace

std::vector<std::string> HexDumpLines(const std::string& bytes) {
  std::vector<std::string> lines;
  for (std::size_t start = 0; start < bytes.size(); start += BytesPerLine) {
    char offset[24];
    std::snprintf(offset, sizeof offset, "%04zX  ", start);
    std::string hex;
    std::string ascii;
    for (std::size_t i = 0; i < BytesPerLine; ++i) {
      if (i == BytesPerGroup) hex += ' ';
      if (start + i >= bytes.size()) {
        hex += "   ";  // the ASCII column stays in its place on a short last line
        continue;
      }
      // Without the unsigned cast, a byte such as A9 could widen to a negative int and print as
      // FFFFFFA9.
      const unsigned char byte = static_cast<unsigned char>(bytes[start + i]);
      char digits[4];
      std::snprintf(digits, sizeof digits, "%02X ", byte);
      hex += digits;
      ascii += byte >= 0x20 && byte < 0x7F ? static_cast<char>(byte) : '.';
    }
    lines.push_back(offset + hex + " |" + ascii + "|");
  }
  return lines;
}
