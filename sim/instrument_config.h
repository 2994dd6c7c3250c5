// The instrument config file: which devices answer, what their value blocks hold and
// which parameters they have.
//
// One statement per line; blank lines and everything from "#" to the end of a line are
// ignored; words are separated by blanks or tabs:
//
//   device DEVICE last ADDRESS          a device (0..255) with a value block from address
//                                       5 up to ADDRESS (5..999)
//   value DEVICE CHANNEL fixed VALUE    a value channel in that device's block
//   value DEVICE CHANNEL ramp START RISE PERIOD
//                                       rises from START by RISE over PERIOD seconds, then
//                                       starts again
//   value DEVICE CHANNEL wave BASE AMPLITUDE PERIOD
//                                       a sine wave around BASE, PERIOD seconds long
//   param DEVICE CHANNEL VALUE          a parameter at the channel's address
//
// A CHANNEL is four digits: the width (1 byte, 2 signed word, 4 packed float), then the
// address. A device is declared before its values and parameters. Value channels lie
// inside the block and do not overlap; a device has one parameter per address. Every
// value a channel or parameter takes must fit its width (byte 0..255, signed word
// -32767..32767, packed float of magnitude below 2^63); a packed float's lowest and
// highest value and the one it rests at are 0 or at least 2^-64 in magnitude (a smaller
// one would travel as 0). With instrument-sim --static a value stays at its VALUE, START
// or BASE. A line holds at most 64 KiB, a file at most 16 MiB (common/bounded_text.h);
// words are quoted in messages as common/quoted_input.h does.
#pragma once

#include <string>
#include <vector>

#include "sim/instrument_model.h"

namespace sim {

// Parses the text of a config file. On failure returns false and sets `error` to
// "SOURCE:LINE: what is wrong" (or "SOURCE: what is wrong" for the file as a whole).
bool ParseInstrumentConfig(const std::string& text, const std::string& sourceName,
                           std::vector<Instrument>* instruments, std::string* error);

}  // namespace sim
