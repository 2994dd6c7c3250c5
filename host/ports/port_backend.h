// PortBackend: what stands behind one of the host's ports (a serial line, or the
// simulated instruments), as the port services use it.
#pragma once

#include <stdexcept>
#include <string>

// A port that no longer works (a serial device gone away, or one that takes nothing).
// Raised through the module's DoRead to the host, which stops polling.
class PortFailure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class PortBackend {
 public:
  virtual ~PortBackend() = default;
  // Sends the whole frame, waiting at most `timeoutMilliseconds` for a line that takes
  // no more; PortFailure when it does not take the frame in that time.
  virtual void Write(const std::string& frame, int timeoutMilliseconds) = 0;
  // The bytes that arrive up to and including `terminator`; or, when the terminator has
  // not come within `timeoutMilliseconds`, what arrived by then (possibly nothing). Bytes
  // after the terminator stay for the next read.
  virtual std::string ReadUntil(char terminator, int timeoutMilliseconds) = 0;
  // Discards stale input: whatever has arrived and not been read.
  virtual void Prepare() = 0;
  // "sim" or the device path, for messages.
  virtual std::string Describe() const = 0;
};
