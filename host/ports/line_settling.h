// Settling after silence (--settle MS): a backend wrapper that lets a line go quiet
// before the next exchange when the last read ended at its time-out.
//
// A read that ran out of time may have missed a reply that is still coming (a slow
// instrument, a late reply); unread, it would be taken for the answer to the next frame,
// and reply matching cannot tell it from that answer when both are of the same device,
// command and a fitting length (two parameters of one device read one after the other).
// So after a read that returned without its terminator (nothing, or a reply cut short),
// the next Prepare first drains the line until nothing has arrived for the port's settle
// window (settle_window.h: it starts at --settle or twice the time-out, whichever is
// longer, and grows with the lateness of the replies it drains or reply matching
// discards). A line that keeps talking holds the port at most the window and the
// window's limit in all. Then the wrapped backend's Prepare, as always. After a read that
// ended at its terminator, Prepare costs nothing more than the wrapped one.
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
#include "host/ports/settle_window.h"

class LineSettling : public PortBackendWrapper {
 public:
  // `counters` are the port's, and outlive the wrapper. `settleMilliseconds` is the
  // window's floor (above 0), `timeoutMilliseconds` the port's reply time-out.
  LineSettling(std::unique_ptr<PortBackend> wrapped, int settleMilliseconds,
               int timeoutMilliseconds, PortCounters& counters, PutAsideNote drained = nullptr)
      : PortBackendWrapper(std::move(wrapped)),
        window_(settleMilliseconds, timeoutMilliseconds, counters),
        counters_(counters),
        drained_(std::move(drained)) {}
  void Write(const std::string& frame, int timeoutMilliseconds) override;
  PortRead ReadUntil(char terminator, int timeoutMilliseconds) override;
  void Prepare() override;
  // The window this settling keeps, for reply matching to teach what it discards.
  SettleWindow& Window() { return window_; }

 private:
  void Settle();

  SettleWindow window_;
  PortCounters& counters_;
  PutAsideNote drained_;
  std::string written_;    // the frame last written
  bool timedOut_ = false;  // the last read ended without its terminator
  char terminator_ = '\r';
};
