// What the serial backends (POSIX and Windows) share, so that both keep one framing of the
// bytes they read and one text for a write that times out.
#pragma once

#include <cstddef>
#include <string>

#include "host/base/host_failure.h"

// Takes the bytes up to and including `terminator` off the front of `pending` into `reply`;
// what follows them stays for the next read. False, with both left alone, while the
// terminator has not come.
inline bool TakeThroughTerminator(std::string* pending, char terminator, std::string* reply) {
  std::size_t end = pending->find(terminator);
  if (end == std::string::npos) return false;
  *reply = pending->substr(0, end + 1);
  pending->erase(0, end + 1);
  return true;
}

// A write that the line did not take within its time-out, `sent` of `size` bytes out.
inline HostFailure WriteTimedOut(const std::string& device, int timeoutMilliseconds,
                                 std::size_t sent, std::size_t size) {
  return HostFailure::HostFault(device + ": cannot write: the line took no more within " +
                                std::to_string(timeoutMilliseconds) + " ms (" +
                                std::to_string(sent) + " of " + std::to_string(size) +
                                " bytes sent)");
}
