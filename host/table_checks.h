// What a channel table must mean, checked before anything is polled.
//
// The module takes whatever a request holds and cuts what does not fit without a word: a
// write flag of 2 writes, a code of 501 is dropped, a value of 300 on a byte channel
// writes 44, 70000 on a signed word writes 4464, 3.7 on a byte writes 3, a value that is
// no number writes 0. So a row is refused (HostFailure BadUse, "table.csv:4: value
// \"300\" does not fit channel 1010: ...") when
// - write is not 0 or 1, or code not 300 or 500, or write=1 goes with code 500;
// - a write row's value is not a number its channel's width carries whole:
//     width 1 (a byte): an integer from 0 to 255;
//     width 2 (a signed word, sign and 15-bit magnitude): an integer from -32767 to 32767;
//     width 4 (a packed float): a finite number within the float's exponent range
//       (magnitude below 2^63 and above 0.49999 x 2^-63, or zero); it travels with 24
//       significant bits, cut rather than rounded, which is the format's own precision
//       and not refused;
//   a channel with a scale or offset is checked on the raw value its row's value converts
//   to (see channel_table.h): a raw value that is not whole, or too large, is refused;
// - a read row (write=0) has a value;
// - a key is used twice on one port (the key is how events name their request);
// and a table without a single row is refused ("no channels").
// What the module reports itself is passed on as given: a device number outside 0 to 255,
// a channel number without four digits or with a first digit other than 1, 2 or 4 (and
// the value of a write to such a channel, which has no width to check it against). Those
// requests get the module's own failure text, which is the answer a user needs.
#pragma once

#include <string>
#include <vector>

#include "host/channel_table.h"

enum class ValueCheck {
  Checked,
  AsWritten,  // --no-value-check: write values go to the module as written
};

// Empty when the row means what it says; otherwise the reason it is refused ("value
// \"300\" does not fit channel 1010: ..."). The checks of one row alone: keys are the
// table's.
std::string RowProblem(const ChannelRow& row, ValueCheck valueCheck);

void CheckChannelTable(const std::vector<ChannelRow>& rows, const std::string& sourceName,
                       ValueCheck valueCheck);
