/*
 * Builds the RD request and its ready-made reply, each with a checksum taken over the body between
 * the start and end marks.
 */
#include "bench/side_by_side/read_values_frames.h"

#include "sim/wire_codec.h"

std::string ReadValuesFrame(int device) {
  const std::string body = sim::HexByte(static_cast<unsigned>(device)) + "RD";
  return sim::FrameStart + body + sim::Checksum(body) + sim::FrameEnd;
}

std::string ReadValuesReply(int device) {
  std::string body = sim::HexByte(static_cast<unsigned>(device)) + "RD";
  // Both ends count: 64 addresses, so 128 hex digits.
  for (int address = FirstReplyAddress; address <= LastReplyAddress; ++address)
    body += sim::HexByte(static_cast<unsigned>(address));
  return sim::FrameStart + body + sim::Checksum(body) + sim::FrameEnd;
}

int ByteChannelAt(int address) { return 1000 + address; }
