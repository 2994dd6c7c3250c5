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
// - in `command` mode, after an RE frame, so is a frame too short to carry the value the
//   frame asked for: its width (the two digits after the address, 01, 02 or 04) needs
//   "@", device, letters, 2 x width value digits, checksum and terminator (10, 12 or 16
//   bytes). Characters may follow the value, so a longer frame is taken;
// - `exact` is `command` that also refuses a longer RE reply: for lines whose
//   instruments answer a parameter read with the value alone;
// - what has arrived when the time-out passes (a reply cut short, or nothing) is handed
//   over as it is: judging it is the module's job.
// Discarded frames are counted in the port's DiscardedFrames, each is shown to
// `discarded` (the frame trace) when one is given, and to the port's settle window when
// it has one, which learns from a late reply how late its line answers.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "host/ports/port_backend.h"
#include "host/ports/port_counters.h"

class SettleWindow;

enum class ReplyMatch { Command, Exact, Device, Off };

// "command", "exact", "device" or "off"; nothing for any other text.
std::optional<ReplyMatch> ParseReplyMatch(const std::string& text);

// Whether the whole frame `reply` may be the answer to `frame` under `match`.
bool ReplyBelongsTo(const std::string& reply, const std::string& frame, ReplyMatch match);

class ReplyMatching : public PortBackendWrapper {
 public:
  // `counters` are the port's, and outlive the wrapper; so does `learning` (the settle
  // window of the line settling inside this wrapper, or null).
  ReplyMatching(std::unique_ptr<PortBackend> wrapped, ReplyMatch match, PortCounters& counters,
                PutAsideNote discarded = nullptr, SettleWindow* learning = nullptr)
      : PortBackendWrapper(std::move(wrapped)),
        match_(match),
        counters_(counters),
        discarded_(std::move(discarded)),
        learning_(learning) {}
  void Write(const std::string& frame, int timeoutMilliseconds) override;
  PortRead ReadUntil(char terminator, int timeoutMilliseconds) override;

 private:
  ReplyMatch match_;
  PortCounters& counters_;
  PutAsideNote discarded_;
  SettleWindow* learning_;
  std::string written_;  // the frame last written
};
