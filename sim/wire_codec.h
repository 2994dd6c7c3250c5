// The instrument side of the frame protocol's text and value encodings.
//
// Frames are printable ASCII: "@", the device number as two upper-case hex digits, two
// command letters, a hex payload, a two-digit checksum and CR. The checksum is the XOR of
// every byte between "@" and the checksum, as two upper-case hex digits.
//
// Values travel as upper-case hex text of fixed width:
//   byte (width 1)        0..255, two digits, high digit first: 200 is C8.
//   signed word (width 2) 16-bit sign-magnitude (bit 15: negative, bits 0..14: magnitude),
//                         sent low byte first: 300 (012C) travels as 2C01, -300 as 2C81.
//   packed float (width 4) an exponent byte, then a 24-bit mantissa M, high byte first,
//                         eight digits, no byte exchange. Exponent byte: bits 0..5 the
//                         exponent e, bit 6 the exponent is negative, bit 7 the value is
//                         negative. Value = sign x M / 2^24 x 2^(+-e). The instrument
//                         writes M normalised (0.5 <= M / 2^24 < 1), cut after 24 bits:
//                         300.0 is 09960000, 0.1 is 43CCCCCC, -0.75 is 80C00000.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace sim {

constexpr char FrameStart = '@';
constexpr char FrameEnd = '\r';

// Two upper-case hex digits of the low 8 bits.
std::string HexByte(unsigned value);
// Four upper-case hex digits of the low 16 bits.
std::string HexWord(unsigned value);
// The value of an upper-case hex text of 1 to 8 digits; nothing for an empty text or one
// holding any other character (lower-case digits included: the instrument writes and
// expects upper case).
std::optional<std::uint32_t> ParseUpperHex(const std::string& text);

// XOR of all bytes of `body` as two upper-case hex digits.
std::string Checksum(const std::string& body);
// Whether a host that accepts a reply on its checksum alone would accept `reply`: the
// checksum of the reply without its first and last three characters must equal, exactly
// and case-sensitively, the two characters ahead of the last one. Short replies count as
// an empty body (checksum 00) against whatever characters stand before the last one.
bool ReplyPassesCheck(const std::string& reply);

// Value encodings. Encoders round (byte, word) or cut (float mantissa) as the instrument
// does and hold values outside the range at its nearest end.
std::string EncodeByte(double value);
std::string EncodeSignedWordWire(double value);
std::string EncodePackedFloat(double value);
// Encodes in the given width (1, 2 or 4); empty for any other width.
std::string EncodeWidth(int width, double value);

// Decoders take exactly the field (2, 4 or 8 upper-case hex digits); nothing otherwise.
std::optional<double> DecodeByte(const std::string& field);
std::optional<double> DecodeSignedWordWire(const std::string& field);
std::optional<double> DecodePackedFloat(const std::string& field);
std::optional<double> DecodeWidth(int width, const std::string& field);

// What the value becomes after travelling in that width: DecodeWidth(EncodeWidth(...)).
double QuantizeToWidth(int width, double value);

}  // namespace sim
