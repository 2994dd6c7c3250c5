// How a message quotes outside input (a table field, a config word, an argument, a
// path): never whole when it is long, never raw.
//
//   QuotedInput("x1")            "x1"
//   QuotedInput(8 MB of "9")     "999...9..." (8388608 bytes)   the first 60 characters
//   QuotedInput("a\x1B]0;t")     "a\x1B]0;t"                    escaped as terminal_text.h says
//
// A character is a UTF-8 sequence, or one byte that is not UTF-8, so a cut never splits a
// Chinese name's character. InputName is the same for a name that a message does not
// quote (a file name before ":LINE:", a device): escaped alike, but cut only past
// InputNameCharacters, since a path of more than 60 characters is common and must be
// recognisable, while one past that length names no file the system opens.
#pragma once

#include <cstddef>
#include <string>

constexpr std::size_t QuotedInputCharacters = 60;
constexpr std::size_t InputNameCharacters = 4096;

std::string QuotedInput(const std::string& text);
std::string InputName(const std::string& name);
