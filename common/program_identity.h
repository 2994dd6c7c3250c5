// What both programs (pollhost and instrument-sim) say of themselves: their version, and
// the second line of a bad-use report. Apart from the command-line conventions
// (command_line_conventions.h) so that a program's main need not compile CLI11.
#pragma once

#include <string>

// The version of the project, as its build gives it ("1.0").
extern const char ProjectVersion[];

// The second line of a bad-use report: "try 'pollhost --help'".
std::string TryHelpLine(const std::string& program);
