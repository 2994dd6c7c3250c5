// What both serial backends do with the bytes a read has gathered: hand over the reply up to
// and including the terminator, and keep a line that floods without a terminator from
// growing memory. Past LongestReply bytes the rest up to the terminator is thrown away and
// only the first byte is handed over (a one-character reply always fails the checksum).
#pragma once

#include <cstddef>
#include <string>

constexpr std::size_t LongestReply = 64 * 1024;

struct ReplyFraming {
  bool Overflowed = false;
  char FirstByte = 0;

  // True with the reply in `reply` when `pending` holds the terminator; the reply's bytes
  // leave `pending`. Otherwise false, with an overflowing `pending` emptied.
  bool Take(std::string& pending, char terminator, std::string* reply) {
    std::size_t end = pending.find(terminator);
    if (end != std::string::npos) {
      *reply = Overflowed ? std::string(1, FirstByte) : pending.substr(0, end + 1);
      pending.erase(0, end + 1);
      return true;
    }
    if (!Overflowed && pending.size() >= LongestReply) {
      Overflowed = true;
      FirstByte = pending[0];
    }
    if (Overflowed) pending.clear();
    return false;
  }
};
