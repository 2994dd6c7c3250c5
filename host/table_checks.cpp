#include "host/table_checks.h"

#include <cmath>
#include <map>
#include <utility>

#include "common/decimal_integer.h"
#include "common/decimal_number.h"
#include "common/quoted_input.h"
#include "host/base/host_failure.h"

namespace {

constexpr int ValueRequest = 500;
constexpr int ParameterRequest = 300;

// The width digit of a channel number the module accepts (four characters, the first
// 1, 2 or 4); 0 for one it reports itself.
int WidthOf(int channel) {
  const std::string digits = std::to_string(channel);
  if (digits.size() != 4) return 0;
  const int width = digits[0] - '0';
  return width == 1 || width == 2 || width == 4 ? width : 0;
}

// The packed float scales a magnitude into [0.5, 1) by halving or into (0.49999, 1) by
// doubling, and has six bits for the count of steps: a magnitude that needs more than 63
// travels as zero. Counted the same way, with the same threshold.
bool PackedFloatReaches(double magnitude) {
  constexpr double LowerThreshold = 0.49999;
  constexpr int MostSteps = 63;
  if (magnitude == 0) return true;
  int steps = 0;
  if (magnitude >= 1.0) {
    while (magnitude >= 1.0 && steps <= MostSteps) {
      magnitude *= 0.5;
      ++steps;
    }
  } else {
    while (magnitude <= LowerThreshold && steps <= MostSteps) {
      magnitude += magnitude;
      ++steps;
    }
  }
  return steps <= MostSteps;
}

bool IntegerWithin(const std::string& text, long long lowest, long long highest) {
  long long value = 0;
  return ParseDecimalInteger(text, lowest, highest, &value) == DecimalParse::Parsed;
}

// Empty when `text` is a value the channel's width carries whole; otherwise what it
// carries.
std::string WhatTheWidthCarries(int width, const std::string& text) {
  switch (width) {
    case 1:
      return IntegerWithin(text, 0, 255) ? "" : "width 1 carries an integer from 0 to 255";
    case 2:
      return IntegerWithin(text, -32767, 32767) ? ""
                                                : "width 2 carries an integer from -32767 to 32767";
    default: {
      // The module reads the value with atof: the whole text must be the number, so that
      // nothing after it (a NUL byte, junk) is silently left out.
      double value = 0;
      if (ParseDecimalNumber(text, &value) && PackedFloatReaches(std::fabs(value))) return "";
      return "width 4 carries a finite number of magnitude below 2^63 and above about 5.4e-20, "
             "or 0";
    }
  }
}

}  // namespace

std::string RowProblem(const ChannelRow& row, ValueCheck valueCheck) {
  if (row.Code != ValueRequest && row.Code != ParameterRequest) {
    return "code \"" + std::to_string(row.Code) +
           "\" is neither 500 (read a value) nor 300 (a parameter)";
  }
  if (row.Write != 0 && row.Write != 1) {
    return "write \"" + std::to_string(row.Write) + "\" is neither 0 (read) nor 1 (write)";
  }
  if (row.Write == 1 && row.Code != ParameterRequest) {
    return "write 1 with code 500: only a parameter (code 300) is written";
  }
  if (row.Write == 0) {
    if (row.Value.empty()) return "";
    return "value " + QuotedInput(row.Value) + " on a read (write 0): only a write takes a value";
  }
  if (valueCheck == ValueCheck::AsWritten) return "";
  const int width = WidthOf(row.Channel);
  if (width == 0) return "";  // the module reports the channel number
  if (row.Value.empty()) return "value is empty: a write (write 1) needs the value to write";
  const std::string carried = WhatTheWidthCarries(width, row.RawValue);
  if (carried.empty()) return "";
  const std::string converted = row.RawValue == row.Value ? ""
                                                          : " (raw " + QuotedInput(row.RawValue) +
                                                                " by its scale and offset)";
  return "value " + QuotedInput(row.Value) + converted + " does not fit channel " +
         std::to_string(row.Channel) + ": " + carried + " (--no-value-check writes it as written)";
}

void CheckChannelTable(const std::vector<ChannelRow>& rows, const std::string& sourceName,
                       ValueCheck valueCheck) {
  // A run of nothing would look like a run that worked.
  if (rows.empty()) {
    throw HostFailure::BadUse(InputName(sourceName) +
                              ": no channels: the table has no rows below its header");
  }
  std::map<std::pair<int, int>, int> lineOfKey;  // (port, key): the line that has it
  for (const ChannelRow& row : rows) {
    std::string problem = RowProblem(row, valueCheck);
    if (problem.empty()) {
      auto [earlier, added] = lineOfKey.emplace(std::make_pair(row.Port, row.Key), row.Line);
      if (!added) {
        problem = "key " + std::to_string(row.Key) + " of port " + std::to_string(row.Port) +
                  " is already used on line " + std::to_string(earlier->second);
      }
    }
    if (!problem.empty()) {
      throw HostFailure::BadUse(InputName(sourceName) + ":" + std::to_string(row.Line) + ": " +
                                problem);
    }
  }
}
