// Numbers as the outputs write them: integers in decimal, doubles exact (the shortest
// form that reads back as the same double) or to seven significant digits (C's "%.7g").
// Each is written into a buffer of at least NumberRoom characters and returns the end of
// what it wrote, so that a line is put together without temporaries (see
// append_buffer.h); the Append forms add to a string.
//
// Each writes exactly the bytes of its reference (std::to_chars, snprintf's "%.7g") and
// takes a quicker path for the numbers a run mostly has: integral doubles, and readings
// whose seventh digit is not a near tie.
#pragma once

#include <cstddef>
#include <string>

constexpr std::size_t NumberRoom = 32;

char* WriteInteger(char* out, long long value);

// std::to_chars(value): "300", "-1.5", "0.1", "1e+21", "5e-324"; "inf", "-inf", "nan",
// "-nan" for the values that are no number.
char* WriteShortest(char* out, double value);

// snprintf("%.7g", value): "300", "21.50333", "1.234568e+07", "0.0001", "-0"; "inf",
// "-inf", "nan", "-nan" (a not-a-number keeps its sign on every platform, as the GNU C
// library writes it).
char* WriteSevenDigits(char* out, double value);

void AppendInteger(std::string* out, long long value);
void AppendShortest(std::string* out, double value);
void AppendSevenDigits(std::string* out, double value);
