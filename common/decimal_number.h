// The one reader of decimal numbers (write values, config numbers, shares): what strtod
// reads, but the whole text or nothing, so that no value is taken from the start of a
// text that goes on with junk or a NUL byte ("1.5", NUL, "junk" is no number).
#pragma once

#include <string>

// Reads `text` into `value` when strtod reads all of it as a finite number (in the C
// locale's form: "1.5", "-2e3", "0x1p-3"); `value` is left alone otherwise. A number
// beyond a double's range either way (1e999, 1e-999) is refused, not read as infinity or
// 0.
bool ParseDecimalNumber(const std::string& text, double* value);
