#include "common/decimal_number.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

bool ParseDecimalNumber(const std::string& text, double* value) {
  if (text.empty()) return false;
  const char* start = text.c_str();
  char* end = nullptr;
  errno = 0;
  const double number = std::strtod(start, &end);
  // ERANGE: too large for a double, or so small that it would read as 0 or lose digits.
  if (errno == ERANGE) return false;
  // Past the end of what strtod read lies the rest of the text: a NUL inside it ends the
  // C string early, so the count is compared with the whole length.
  if (end != start + text.size() || !std::isfinite(number)) return false;
  *value = number;
  return true;
}
