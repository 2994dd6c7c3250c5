/*
 * Turns typed text into the bytes of a frame and takes a reply apart again, working on strings
 * alone with no port involved and no state kept between calls. Going out, text is either completed
 * with a checksum and CR or has its escapes read; bad text throws before a frame is returned.
 * Coming back, the checksum verdict and the field split are separate: reading the fields doesn't
 * check the checksum, so a caller who cares must ask for both.
 */
#include "host/commissioning/frame_text.h"

#include "common/quoted_input.h"
#include "host/base/host_failure.h"
#include "sim/wire_codec.h"

namespace {

constexpr char Start = '@';
constexpr char Terminator = '\r';
// "@", device, letters: the data of a reply starts here.
constexpr std::size_t DataIndex = 5;
// The checksum and the terminator after the data.
constexpr std::size_t FrameTail = 3;

// Bytes from 0x80 up fail either way: where char is signed they are negative and miss the lower
// bound, where it is unsigned they miss the upper one.
bool IsPrintableAscii(char c) { return c >= 0x20 && c < 0x7F; }

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The part of `text` from `start`, `count` long, cut as the module's string type cuts a
// substring: a start before the beginning counts from the beginning (the count stays), a
// negative count is none, a range past the end is cut.
std::string Cut(const std::string& text, long long start, long long count) {
  // Clamping first keeps substr from throwing on replies shorter than the offsets taken from their
  // end.
  if (start < 0) start = 0;
  if (count <= 0 || start >= static_cast<long long>(text.size())) return "";
  return text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(count));
}

// The width an RE frame asks for: the two digits after its address, 01, 02 or 04.
int AskedWidth(const std::string& sent) {
  constexpr std::size_t WidthIndex = DataIndex + 4;
  // The length test comes first because compare throws when its start lies past the end. In
  // "@01RE00050112" the address is at 5 to 8 and the width "01" at 9.
  if (sent.size() < WidthIndex + 2 || sent.compare(3, 2, "RE") != 0) return 0;
  const std::string digits = sent.substr(WidthIndex, 2);
  if (digits == "01") return 1;
  if (digits == "02") return 2;
  if (digits == "04") return 4;
  return 0;
}

}  // namespace

std::string ChecksumDigits(const std::string& text) {
  return sim::Checksum(!text.empty() && text[0] == Start ? text.substr(1) : text);
}

std::string CompletedFrame(const std::string& typed) {
  if (typed.empty() || typed[0] != Start) {
    throw HostFailure::BadUse("send: the frame " + QuotedInput(typed) +
                              " does not start with @ (--as-is sends bytes as given)");
  }
  for (char c : typed) {
    if (!IsPrintableAscii(c)) {
      throw HostFailure::BadUse("send: the frame " + QuotedInput(typed) +
                                " holds a byte that is not printable ASCII (--as-is takes "
                                "escapes such as \\r and \\x0D)");
    }
  }
  // Digits already typed count as body, so a frame that carries its checksum would get a second
  // one.
  return typed + ChecksumDigits(typed) + Terminator;
}

std::string AsIsFrame(const std::string& typed) {
  std::string bytes;
  for (std::size_t i = 0; i < typed.size(); ++i) {
    if (typed[i] != '\\') {
      bytes += typed[i];
      continue;
    }
    // Built before i moves on, so the position reported is that of the backslash, counted from 1.
    const std::string where = " at character " + std::to_string(i + 1) + " of " +
                              QuotedInput(typed) + " (escapes: \\r, \\n, \\\\, \\xNN)";
    if (i + 1 == typed.size()) throw HostFailure::BadUse("send --as-is: a lone \\" + where);
    const char letter = typed[++i];
    if (letter == 'r') {
      bytes += '\r';
    } else if (letter == 'n') {
      bytes += '\n';
    } else if (letter == '\\') {
      bytes += '\\';
    } else if (letter == 'x') {
      const int high = i + 1 < typed.size() ? HexDigit(typed[i + 1]) : -1;
      const int low = i + 2 < typed.size() ? HexDigit(typed[i + 2]) : -1;
      if (high < 0 || low < 0) {
        throw HostFailure::BadUse("send --as-is: \\x needs two hex digits" + where);
      }
      bytes += static_cast<char>(high * 16 + low);
      // Steps over both digits; the loop's own increment then leaves the last one.
      i += 2;
    } else {
      throw HostFailure::BadUse("send --as-is: unknown escape \\" +
                                std::string(IsPrintableAscii(letter) ? 1 : 0, letter) + where);
    }
  }
  if (bytes.empty()) throw HostFailure::BadUse("send --as-is: the frame is empty");
  return bytes;
}

ReplyChecksum CheckReplyChecksum(const std::string& reply) {
  // Signed, since n - 3 and n - 4 go below zero for short replies. For "@01RE0C65\r", n is 10: the
  // checksum is the 2 characters from 7, "65", and the body the 6 from 1, "01RE0C".
  const long long n = static_cast<long long>(reply.size());
  return ReplyChecksum{Cut(reply, n - 3, 2), sim::Checksum(Cut(reply, 1, n - 4))};
}

std::optional<ReplyFields> ReadReplyFields(const std::string& reply, const std::string& sent) {
  if (reply.size() < DataIndex + FrameTail) return std::nullopt;
  ReplyFields fields;
  fields.Device = reply.substr(1, 2);
  fields.Letters = reply.substr(3, 2);
  if (fields.Letters != "RD" && fields.Letters != "RE") return std::nullopt;
  fields.Data = reply.substr(DataIndex, reply.size() - DataIndex - FrameTail);
  if (fields.Letters == "RD") {
    // Odd or unreadable data still returns the fields, with Block unset; empty data gives a Block
    // that is set but empty.
    if (fields.Data.size() % 2 != 0) return fields;
    std::string block;
    for (std::size_t i = 0; i < fields.Data.size(); i += 2) {
      const std::optional<std::uint32_t> byte = sim::ParseUpperHex(fields.Data.substr(i, 2));
      if (!byte) return fields;
      block += static_cast<char>(*byte);
    }
    fields.Block = block;
    return fields;
  }
  fields.Width = AskedWidth(sent);
  if (fields.Width == 0) {
    const std::size_t digits = fields.Data.size();
    // Four digits such as "2C01" give width 2; another length leaves 0, and so no Value.
    fields.Width = digits == 2 || digits == 4 || digits == 8 ? static_cast<int>(digits / 2) : 0;
  }
  // Characters may follow the value; the value is the first 2 x width of them.
  if (fields.Width > 0 && fields.Data.size() >= static_cast<std::size_t>(2 * fields.Width)) {
    fields.Value = sim::DecodeWidth(fields.Width, fields.Data.substr(0, 2 * fields.Width));
  }
  return fields;
}
