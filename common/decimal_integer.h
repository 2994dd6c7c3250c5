// The one reader of decimal integers in command lines and tables: an optional sign,
// then digits, nothing else (no blanks, no "0x", no exponent).
#pragma once

#include <string>

enum class DecimalParse {
  Parsed,
  NotAnInteger,  // empty, a sign alone, or a character that is not a digit
  OutOfRange,    // digits only, but outside [lowest, highest]
};

// Reads `text` into `value` when it is an integer in [lowest, highest]; `value` is left
// alone otherwise. A number too long for any range reads as OutOfRange, never wraps.
DecimalParse ParseDecimalInteger(const std::string& text, long long lowest, long long highest,
                                 long long* value);
