// The port stack: what stands around a port's opened backend, inside out, and the one
// record of options that chooses it, for a polling run and for every commissioning
// command alike:
// - line settling (--settle): after a read that timed out, the next Prepare waits until
//   the line has been quiet for the port's settle window, which starts from the time-out
//   and learns the line (see line_settling.h, settle_window.h). Serial lines only: a
//   simulated port's Prepare already drops every reply still in flight;
// - reply matching (--reply-match): only a reply that belongs to the frame just written
//   reaches the module (see reply_matching.h);
// - the frame trace (--trace): every frame sent and received, and what settling and
//   matching put aside, as trace lines (see frame_trace.h).
// What settling and matching put aside is counted in the port's DiscardedFrames; matching
// teaches the settle window what it discards, and the window is kept in the port's
// counters for the summary.
#pragma once

#include <memory>
#include <optional>

#include "host/base/time_text.h"
#include "host/ports/frame_trace.h"
#include "host/ports/port_backend.h"
#include "host/ports/port_counters.h"
#include "host/ports/port_factory.h"
#include "host/ports/reply_matching.h"

// The least settle window (--settle): how long a line must have been quiet, after a read
// that timed out, before the next frame goes out. The window starts at twice the time-out
// when that is longer (a reply up to three time-outs after its frame is drained), and
// grows with the lateness the line shows (settle_window.h). 200 ms also drains a slow
// instrument's reply that just missed a short time-out, and is longer than one character
// takes on a line of 300 baud or faster (33 ms), so a reply in progress is drained whole.
// It costs nothing after a read that got its reply.
constexpr int DefaultSettleMilliseconds = 200;

struct PortWrapping {
  std::optional<TraceForm> Trace;  // none: no frame trace
  ReplyMatch Matching = ReplyMatch::Command;
  int SettleMilliseconds = 0;  // the settle window's floor; 0: no settling
};

// `backend`, the opened backend of the port `argument` names, wrapped as `options` ask
// for a port whose reply time-out is `timeoutMilliseconds` (the settle window starts from
// it); trace lines (also of what settling and matching put aside) go to `writeTrace`, with
// times shown in `zone`. The one way every command wraps its ports.
std::unique_ptr<PortBackend> WrapPortBackend(std::unique_ptr<PortBackend> backend,
                                             const PortWrapping& options,
                                             const PortArgument& argument,
                                             int timeoutMilliseconds, ShownZone zone,
                                             const TraceLineWriter& writeTrace,
                                             PortCounters& counters);
