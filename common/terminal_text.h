// Text that reaches a terminal from outside input (channel names, failure texts that
// carry them, table and config errors, paths) made unable to steer the terminal.
//
// What is escaped, and how:
//   C0 controls and DEL     \n \r \t for those three, \xHH for the others (\x1B, \x00)
//   C1 controls U+0080-009F \u0085
//   bidi overrides and isolates U+202A-202E, U+2066-2069
//                           \u202E (they reorder what a person reads around them)
//   a byte that is not UTF-8 \xHH
// Everything else passes unchanged, the backslash included: a text escaped once is left
// as it is by a second pass, and Windows paths stay readable. Only what is shown to a
// person goes through here; JSON, CSV and the databases keep the text as it is.
#pragma once

#include <string>
#include <string_view>

std::string TerminalSafeText(std::string_view text);
// Whether TerminalSafeText would leave `text` as it is: the quick way for the line of
// every value, which then writes the text without a copy.
bool IsTerminalSafe(std::string_view text);

// The length in bytes of the well-formed UTF-8 sequence at `at` (1 to 4), or 0 when the
// byte there does not start one; `codePoint` then holds what it encodes.
std::size_t Utf8SequenceAt(std::string_view text, std::size_t at, char32_t* codePoint);
