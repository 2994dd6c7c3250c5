// Value codecs: how 1-, 2- and 4-byte values travel as hex text in frames.
//
// ByteField (width 1): an unsigned byte as two hex digits, high digit first.
// SignedWord (width 2): 16-bit sign-magnitude. Bit 15 is the sign, bits 0-14 the
//   magnitude. Value order is four digits high byte first (300 = 012C, -300 = 812C); frames
//   carry wire order, the two bytes exchanged (300 = 2C01). 8000 is a negative zero, read
//   as 0. Magnitudes keep their low 16 bits only: 40000 is written 9C40 and reads -7232.
// PackedFloat (width 4): eight hex digits, no byte exchange on the wire:
//   digits 0-1  exponent byte: bits 0-5 exponent e (0-63), bit 6 exponent negative,
//               bit 7 value negative;
//   digits 2-7  24-bit mantissa M, most significant byte first.
//   value = sign x M / 2^24 x 2^(+-e). Written values are normalised to a fraction above
//   0.49999 and below 1 (the threshold is 0.49999, not 0.5), cut after 24 bits, never
//   rounded. Zero, the infinities, NaN and magnitudes needing more than 63 scaling steps
//   are written as the four characters "0000".
//
// Characters that are not 0-9 or upper-case A-F read as 0 in every decoder, so a reply in
// lower-case hex is misread without notice. Nothing here reports an error.
#pragma once

#include "platform/classlib/cstring.h"
#include "protocol/text_range.h"

// Marks a field that could not be read out of a reply.
constexpr double NoValue = 999999999.0;

CString EncodeSignedWord(int value);
// The characters at indices 2-3 followed by those at 0-1; a shorter text gives what is
// there (ABC gives CAB), characters after the fourth are dropped.
CString SwapHexBytes(CString text);
CString EncodePackedFloat(double value);
int DecodeSignedWord(CString wireText);
double DecodePackedFloat(CString text);
// The field of `width` bytes (1, 2 or 4) that starts at index `start` of the whole reply
// (index 0 is the leading "@"). NoValue for a start below 5, for a field that reaches into
// the last three characters (checksum and terminator), and for any other width.
double DecodeField(const CString& reply, int width, int start);
// The same over a view of the reply, whose last three characters count as its end.
double DecodeField(TextRange reply, int width, int start) noexcept;

// The encoders into a caller's buffer, for frames built in place.
// Four characters: EncodeSignedWord followed by SwapHexBytes.
void WriteSignedWordWireOrder(int value, char* out) noexcept;
// Eight characters, or the four of "0000"; returns the count written.
int WritePackedFloat(double value, char* out) noexcept;

// The decoders over a view, for fields read in place.
int DecodeSignedWord(TextRange wireChars) noexcept;
double DecodePackedFloat(TextRange chars) noexcept;
