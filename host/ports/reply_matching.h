// Reply matching (--reply-match): a backend wrapper that hands the module only a reply
// that belongs to the frame just written.
//
// The module judges a reply by its checksum alone, as it must, so a reply that comes late
// for an earlier frame, or one of another device on the line, would pass as the answer to
// the frame now waiting. This wrapper keeps the frame it last wrote and reads whole frames
// (up to the terminator) within the one time-out of the read:
// - a frame whose two device digits (right after its first character) differ from those
//   of the frame written is discarded, and reading goes on;
// - in `command` mode, after an RD or RE frame, so is a frame whose two command letters
//   (right after the device digits) differ. A write's reply may carry anything, so after
//   W1, W2 or W4 only its device is compared;
// - what has arrived when the time-out passes (a reply cut short, or nothing) is handed
//   over as it is: judging it is the module's job.
// Discarded frames are counted in the port's DiscardedFrames, and each is shown to
// `discarded` (the frame trace) when one is given.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "host/ports/port_backend.h"
#include "host/ports/port_counters.h"

enum class ReplyMatch { Command, Device, Off };

// "command", "device" or "off"; nothing for any other text.
std::optional<ReplyMatch> ParseReplyMatch(const std::string& text);

// Whether the whole frame `reply` may be the answer to `frame` under `match`.
bool ReplyBelongsTo(const std::string& reply, const std::string& frame, ReplyMatch match);

class ReplyMatching : public PortBackendWrapper {
 public:
  // `counters` are the port's, and outlive the wrapper.
  ReplyMatching(std::unique_ptr<PortBackend> wrapped, ReplyMatch match, PortCounters& counters,
                PutAsideNote discarded = nullptr)
      : PortBackendWrapper(std::move(wrapped)),
        match_(match),
        counters_(counters),
        discarded_(std::move(discarded)) {}
  void Write(const std::string& frame, int timeoutMilliseconds) override;
  PortRead ReadUntil(char terminator, int timeoutMilliseconds) override;

 private:
  ReplyMatch match_;
  PortCounters& counters_;
  PutAsideNote discarded_;
  std::string written_;  // the frame last written
};
