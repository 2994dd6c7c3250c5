#include "host/ports/reply_matching.h"

#include <chrono>

#include "common/deadline.h"
#include "host/ports/settle_window.h"

namespace {

// Where a frame's device digits and command letters stand: "@", device, command, ...
constexpr std::size_t DeviceAt = 1;
constexpr std::size_t CommandAt = 3;
constexpr std::size_t FieldLength = 2;

bool SameField(const std::string& reply, const std::string& frame, std::size_t at) {
  return reply.size() >= at + FieldLength && frame.size() >= at + FieldLength &&
         reply.compare(at, FieldLength, frame, at, FieldLength) == 0;
}

// Commands whose replies carry their own command letters back.
bool RepliesWithItsLetters(const std::string& frame) {
  return frame.compare(CommandAt, FieldLength, "RD") == 0 ||
         frame.compare(CommandAt, FieldLength, "RE") == 0;
}

// An RE frame: "@", device, "RE", four address digits, two width digits, checksum, CR.
constexpr std::size_t ParameterWidthAt = 9;
// Ahead of an RE reply's value: "@", device, "RE"; after it: checksum and terminator.
constexpr std::size_t ParameterValueAt = 5;
constexpr std::size_t ReplyTail = 3;

// The length of an RE reply that carries the value the RE frame `frame` asks for and
// nothing more; 0 when the frame asks for a width that no reply can carry (the module
// reports that request itself).
std::size_t ParameterReplyLength(const std::string& frame) {
  if (frame.compare(CommandAt, FieldLength, "RE") != 0 ||
      frame.size() < ParameterWidthAt + FieldLength) {
    return 0;
  }
  const std::string width = frame.substr(ParameterWidthAt, FieldLength);
  const std::size_t bytes = width == "01" ? 1 : width == "02" ? 2 : width == "04" ? 4 : 0;
  return bytes == 0 ? 0 : ParameterValueAt + 2 * bytes + ReplyTail;
}

}  // namespace

std::optional<ReplyMatch> ParseReplyMatch(const std::string& text) {
  if (text == "command") return ReplyMatch::Command;
  if (text == "exact") return ReplyMatch::Exact;
  if (text == "device") return ReplyMatch::Device;
  if (text == "off") return ReplyMatch::Off;
  return std::nullopt;
}

bool ReplyBelongsTo(const std::string& reply, const std::string& frame, ReplyMatch match) {
  if (match == ReplyMatch::Off) return true;
  if (!SameField(reply, frame, DeviceAt)) return false;
  if (match == ReplyMatch::Device || frame.size() < CommandAt + FieldLength ||
      !RepliesWithItsLetters(frame)) {
    return true;
  }
  if (!SameField(reply, frame, CommandAt)) return false;
  const std::size_t needed = ParameterReplyLength(frame);
  if (needed == 0) return true;
  return match == ReplyMatch::Exact ? reply.size() == needed : reply.size() >= needed;
}

void ReplyMatching::Write(const std::string& frame, int timeoutMilliseconds) {
  // Recorded first, so even if the wrapped write throws, the next read compares with this frame.
  written_ = frame;
  Wrapped().Write(frame, timeoutMilliseconds);
}

PortRead ReplyMatching::ReadUntil(char terminator, int timeoutMilliseconds) {
  // Nothing written yet, or a frame too short to name a device: nothing to compare with.
  if (match_ == ReplyMatch::Off || written_.size() < DeviceAt + FieldLength) {
    return Wrapped().ReadUntil(terminator, timeoutMilliseconds);
  }
  const DeadlineClock::time_point deadline =
      DeadlineAfter(std::chrono::milliseconds(timeoutMilliseconds));
  while (true) {
    PortRead read = Wrapped().ReadUntil(terminator, MillisecondsLeft(deadline));
    if (!read.AtTerminator) return read;  // the time-out passed
    if (ReplyBelongsTo(read.Bytes, written_, match_)) return read;
    ++counters_.DiscardedFrames;
    if (discarded_) discarded_(read.Bytes);
    if (learning_ != nullptr) learning_->PutAside(read.Bytes, DeadlineClock::now());
  }
}
