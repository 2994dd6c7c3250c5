// PortBackend: the one gate between the port services the module calls and whatever
// stands behind one of the host's ports (a serial line, the simulated instruments, or a
// wrapper that adds something, such as the frame trace, around another backend).
//
// The contract every backend keeps:
// - Calls come from the thread of the DoRead that serves the port, one exchange at a
//   time: the module holds the port's PortLock (LockPort) around Prepare, Write and
//   ReadUntil, so a backend needs no lock of its own against its users. A backend that
//   shares state with another thread (the simulated instruments' clock) guards it itself.
// - Write sends the whole frame or throws HostFailure (HostFault) naming the port: a
//   line that takes nothing within the time-out is a failed port, not a lost frame.
// - ReadUntil never throws for silence: no reply within the time-out is an answer (what
//   arrived, possibly nothing), judged by the module. It throws HostFailure only when the
//   line itself has failed (a device gone away).
// - The module passes a HostFailure out of DoRead unchanged; the poller then stops
//   every port. Nothing else may leave a backend.
// - The host's port table owns each backend (unique_ptr) for the whole run; a wrapper
//   owns the backend it wraps.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "host/base/host_failure.h"

// What one read handed over.
struct PortRead {
  std::string Bytes;
  // The read ended at its terminator: Bytes is a whole reply, ending with it. False when
  // the time-out ended the read (Bytes: what had arrived, possibly nothing) and for a
  // reply cut at its bound (see reply_framing.h), so that the time-out, the frame trace,
  // reply matching and settling all judge a read the same way.
  bool AtTerminator = false;

  // A read of `bytes`, judged by their last byte: for backends that hand over whole
  // strings (the test doubles).
  static PortRead Of(std::string bytes, char terminator) {
    const bool atTerminator = !bytes.empty() && bytes.back() == terminator;
    return PortRead{std::move(bytes), atTerminator};
  }
};

class PortBackend {
 public:
  virtual ~PortBackend() = default;
  // Sends the whole frame, waiting at most `timeoutMilliseconds` for a line that takes
  // no more; HostFailure when it does not take the frame in that time.
  virtual void Write(const std::string& frame, int timeoutMilliseconds) = 0;
  // The bytes that arrive up to and including `terminator`; or, when the terminator has
  // not come within `timeoutMilliseconds`, what arrived by then (possibly nothing). Bytes
  // after the terminator stay for the next read.
  virtual PortRead ReadUntil(char terminator, int timeoutMilliseconds) = 0;
  // Discards stale input: whatever has arrived and not been read.
  virtual void Prepare() = 0;
  // "sim" or the device path, for messages.
  virtual std::string Describe() const = 0;
};

// Takes bytes that a wrapper received and put aside instead of handing them over (a reply
// matcher's discarded frames, what a settling line drained), for the frame trace.
using PutAsideNote = std::function<void(const std::string& bytes)>;

// A backend that adds behaviour around another one: every call goes on to the wrapped
// backend unless the wrapper overrides it. Derive from this to add a feature (the frame
// trace, reply matching) without touching the backends themselves.
class PortBackendWrapper : public PortBackend {
 public:
  explicit PortBackendWrapper(std::unique_ptr<PortBackend> wrapped)
      : wrapped_(std::move(wrapped)) {}
  void Write(const std::string& frame, int timeoutMilliseconds) override {
    wrapped_->Write(frame, timeoutMilliseconds);
  }
  PortRead ReadUntil(char terminator, int timeoutMilliseconds) override {
    return wrapped_->ReadUntil(terminator, timeoutMilliseconds);
  }
  void Prepare() override { wrapped_->Prepare(); }
  std::string Describe() const override { return wrapped_->Describe(); }

 protected:
  PortBackend& Wrapped() { return *wrapped_; }

 private:
  std::unique_ptr<PortBackend> wrapped_;
};
