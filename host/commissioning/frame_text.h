// The frames a person types for `pollhost send` and `pollhost checksum`, made into the
// bytes that go on the line, and the reply that comes back taken apart for showing.
//
// A frame is "@", the body (device as two hex digits, two command letters, a hex
// payload), two checksum digits and CR. The checksum is the XOR of every body byte as
// two upper-case hex digits: @01RD gets 17, @01RE00050112 has it already (12 of
// "01RE000501"). It is the instruments' own rule, taken from the simulator's codec
// (sim/wire_codec.h), the one place the host's side of the wire computes it.
//
// Typed frames come in two forms:
// - completed: printable ASCII starting with "@"; the checksum and CR are added;
// - as is (--as-is): any bytes, with the escapes \r (CR), \n (LF), \\ (a backslash) and
//   \xNN (the byte of two hex digits, either case); nothing is added.
//
// A reply is judged as the module judges it: its body is the reply without its first
// character and its last three, its checksum the two characters ahead of the last one;
// a reply too short for both has an empty body (checksum 00) and what stands before its
// last character as its checksum.
#pragma once

#include <optional>
#include <string>

// The two checksum digits of `text`, a body or a frame without its checksum: a leading
// "@" is not part of the body and is skipped.
std::string ChecksumDigits(const std::string& text);

// `typed` with its checksum and CR added. HostFailure (BadUse) for a text that does not
// start with "@" or holds anything but printable ASCII (the --as-is form takes those).
std::string CompletedFrame(const std::string& typed);

// The bytes of `typed` with its escapes read. HostFailure (BadUse) naming the first bad
// escape (an unknown letter, \x without two hex digits, a lone backslash at the end) or
// an empty frame.
std::string AsIsFrame(const std::string& typed);

struct ReplyChecksum {
  std::string Received;  // what the reply carries where its checksum stands
  std::string Computed;  // the checksum of its body
  bool Correct() const { return Received == Computed; }
};
ReplyChecksum CheckReplyChecksum(const std::string& reply);

// The fields of a read reply: "@", device, letters, data, checksum, CR.
struct ReplyFields {
  std::string Device;   // two characters, as they stand
  std::string Letters;  // "RD" or "RE"
  std::string Data;     // between the letters and the checksum
  // RD: the value block, one byte per address from address 5 up; nothing when its data
  // is not whole hex bytes.
  std::optional<std::string> Block;
  // RE: the parameter in its width (1: a byte, 2: a signed word sent low byte first, 4:
  // a packed float), decoded; nothing when the data is no value of that width.
  int Width = 0;
  std::optional<double> Value;
};

// The fields of `reply` when it is an RD or RE reply (its letters at index 3), nothing
// for any other. `sent` is the frame it answers: an RE frame's width digits (after its
// four address digits) say how wide the value is; without them the length of the data
// does (2, 4 or 8 digits).
std::optional<ReplyFields> ReadReplyFields(const std::string& reply, const std::string& sent);
