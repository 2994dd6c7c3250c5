// What happened on one port during a run that only its backends see, counted as it
// happens and read for the run's summary. The host's port table owns one per port; a
// backend or wrapper that counts something is given a reference when the port is opened.
#pragma once

#include <atomic>

struct PortCounters {
  // Reads that ended at their time-out, the terminator not having come.
  std::atomic<long long> TimeOuts{0};
  // Replies set aside because they did not belong to the frame just written.
  std::atomic<long long> DiscardedFrames{0};
  // Frames written: one for every exchange (the live view shows their rate).
  std::atomic<long long> Exchanges{0};
  // The settle window the port's line settling has now (settle_window.h); 0: the port
  // does not settle.
  std::atomic<int> SettleWindowMilliseconds{0};
};
