// The port stack: what stands around a port's opened backend, inside out, and the one
// record of options that chooses it, for a polling run and for every commissioning
// command alike:
// - line settling (--settle): after a read that timed out, the next Prepare waits until
//   the line has been quiet for the settle time (see line_settling.h). Serial lines
//   only: a simulated port's Prepare already drops every reply still in flight;
// - reply matching (--reply-match): only a reply that belongs to the frame just written
//   reaches the module (see reply_matching.h);
// - the frame trace (--trace): every frame sent and received, and what settling and
//   matching put aside, as trace lines (see frame_trace.h).
// What settling and matching put aside is counted in the port's DiscardedFrames.
#pragma once

#include <memory>
#include <optional>

#include "host/base/time_text.h"
#include "host/ports/frame_trace.h"
#include "host/ports/port_backend.h"
#include "host/ports/port_counters.h"
#include "host/ports/port_factory.h"
#include "host/ports/reply_matching.h"

// How long a line must have been quiet, after a read that timed out, before the next
// frame goes out (bounded by the time-out). 200 ms drains a reply that comes up to 200 ms
// after the time-out gave up on it: instrument-sim's late fault, which holds a reply back
// by its delay, with any delay up to the time-out plus 200 ms (late=150 against
// --timeout 100 arrives 50 ms after the time-out), and a slow instrument's reply that
// just missed the time-out. It is longer than one character takes on a line of 300 baud or
// faster (33 ms), so a reply in progress is drained whole. It costs
// nothing after a read that got its reply, 200 ms after each one that timed out.
constexpr int DefaultSettleMilliseconds = 200;

struct PortWrapping {
  std::optional<TraceForm> Trace;  // none: no frame trace
  ReplyMatch Matching = ReplyMatch::Command;
  int SettleMilliseconds = 0;  // 0: no settling
};

// `backend`, the opened backend of the port `argument` names, wrapped as `options` ask;
// trace lines (also of what settling and matching put aside) go to `writeTrace`, with
// times shown in `zone`. The one way every command wraps its ports.
std::unique_ptr<PortBackend> WrapPortBackend(std::unique_ptr<PortBackend> backend,
                                             const PortWrapping& options,
                                             const PortArgument& argument, ShownZone zone,
                                             const TraceLineWriter& writeTrace,
                                             PortCounters& counters);
