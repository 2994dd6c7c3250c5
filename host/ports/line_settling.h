// Settling after silence (--settle MS): a backend wrapper that lets a line go quiet
// before the next exchange when the last read ended at its time-out.
//
// A read that ran out of time may have missed a reply that is still coming (a slow
// instrument, a late reply); unread, it would be taken for the answer to the next frame,
// and reply matching cannot tell it from that answer when both are of the same device
// and command (two parameters of one device read one after the other). So after a read
// that returned without its terminator (nothing, or a reply cut short), the next Prepare
// first drains the line until nothing has arrived for the settle time, or for one
// time-out in all, whichever ends first: the settle time is bounded by the time-out, and
// a line that keeps talking cannot hold the port longer. Then the wrapped backend's
// Prepare, as always. After a read that ended at its terminator, Prepare costs nothing
// more than the wrapped one.
//
// Each piece drained (what one read of the wrapped backend returned: a frame, or the
// bytes that came without a terminator) is a reply that did not belong to the frame
// about to be written: it is counted in the port's DiscardedFrames, as reply matching's
// discards are, and shown to `drained` (the trace).
#pragma once

#include <memory>
#include <string>

#include "host/ports/port_backend.h"
#include "host/ports/port_counters.h"

class LineSettling : public PortBackendWrapper {
 public:
  // `counters` are the port's, and outlive the wrapper.
  LineSettling(std::unique_ptr<PortBackend> wrapped, int settleMilliseconds, PortCounters& counters,
               PutAsideNote drained = nullptr)
      : PortBackendWrapper(std::move(wrapped)),
        settleMilliseconds_(settleMilliseconds),
        counters_(counters),
        drained_(std::move(drained)) {}
  PortRead ReadUntil(char terminator, int timeoutMilliseconds) override;
  void Prepare() override;

 private:
  void Settle();

  int settleMilliseconds_;
  PortCounters& counters_;
  PutAsideNote drained_;
  bool timedOut_ = false;  // the last read ended without its terminator
  char terminator_ = '\r';
  int timeoutMilliseconds_ = 0;  // of the last read
};
