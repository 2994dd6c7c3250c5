// The pieces of the machine-readable output: JSON numbers and strings.
//
// Output is exact: a double is written in its shortest form that reads back as the same
// double (std::to_chars), an integral double without a fraction ("300", not "300.0");
// integers as integers. JSON has no spelling for infinities and not-a-number values, so
// those are written as null.
#pragma once

#include <string>

void AppendJsonNumber(std::string* out, double value);
void AppendJsonNumber(std::string* out, int value);
// Appends `utf8` as a quoted JSON string: quote, backslash and control characters are
// escaped, other bytes pass unchanged.
void AppendJsonString(std::string* out, const std::string& utf8);
