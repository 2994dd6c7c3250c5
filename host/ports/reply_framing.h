// What both serial backends do with the bytes a read has gathered, so that the rule is
// one for both platforms: hand over the reply up to and including the terminator, and
// keep a line that floods without a terminator from growing memory. Past LongestReply
// bytes the rest is thrown away as it comes, and the read hands over only the reply's
// first byte (a one-character reply always fails the checksum), both when the terminator
// comes at last and when the deadline ends the read first.
#pragma once

#include <cstddef>
#include <string>

#include "host/ports/port_backend.h"

constexpr std::size_t LongestReply = 64 * 1024;

struct ReplyFraming {
  bool Overflowed = false;
  char FirstByte = 0;

  // True with the read in `read` when `pending` holds the terminator; the reply's bytes
  // leave `pending`. Otherwise false, with an overflowing `pending` emptied.
  bool Take(std::string& pending, char terminator, PortRead* read) {
    std::size_t end = pending.find(terminator);
    if (end != std::string::npos) {
      if (Overflowed) {
        *read = PortRead{std::string(1, FirstByte), false};
      } else {
        *read = PortRead{pending.substr(0, end + 1), true};
      }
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

  // The read ends without its terminator (the deadline passed, or the run is ending):
  // what arrived, possibly nothing, or the first byte of a reply cut at the bound.
  // `pending` is emptied.
  PortRead AtDeadline(std::string& pending) const {
    PortRead read;
    if (Overflowed) {
      read.Bytes.assign(1, FirstByte);
      pending.clear();
    } else {
      read.Bytes.swap(pending);
    }
    return read;
  }
};
