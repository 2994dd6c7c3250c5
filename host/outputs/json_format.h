// The machine-readable form of events: JSON numbers and strings, and the one line of each
// event, in these shapes:
//     {"event":"data","port":7,"key":42,"time":1797500000.25,
//      "values":[{"device":1,"code":500,"channel":2006,"value":300}]}
//     {"event":"error","port":7,"text":"设备号超界。通道名 = T1"}
//     {"event":"cycle","port":7,"cycle":1,"result":1}
//
// Output is exact: a double is written in its shortest form that reads back as the same
// double (std::to_chars), an integral double without a fraction ("300", not "300.0");
// integers as integers. JSON has no spelling for infinities and not-a-number values, so
// those are written as null.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "host/outputs/event_output.h"

void AppendJsonNumber(std::string* out, double value);
void AppendJsonNumber(std::string* out, int value);
// Appends `utf8` as a quoted JSON string: quote, backslash and control characters are
// escaped, other bytes pass unchanged.
void AppendJsonString(std::string* out, const std::string& utf8);

// Appends the array of a data event's values: [{"device":1,"code":500,...},...].
void AppendJsonValues(std::string* out, const std::vector<DeliveredValue>& values);

// The JSON line of a data event (without its newline); `port` is left out when not known
// (objects read back from an archive carry none).
std::string JsonDataLine(std::optional<int> port, const DeliveredData& data);
std::string JsonErrorLine(int port, const std::string& utf8Text);
std::string JsonCycleLine(int port, int cycle, int result);
