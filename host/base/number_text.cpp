#include "host/base/number_text.h"

#include <charconv>
#include <climits>
#include <cmath>

namespace {

constexpr int SignificantDigits = 7;
constexpr int SevenDigitsLow = 1000000;    // 10^6: the least of seven digits
constexpr int SevenDigitsHigh = 10000000;  // 10^7: one digit too many

// Writes the decimal digits of `value` (> 0) ending just before `end`; returns where
// they start.
char* DigitsBefore(char* end, unsigned value) {
  do {
    *--end = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  return end;
}

// "0" or "-0".
char* WriteZero(char* out, double zero) {
  if (std::signbit(zero)) *out++ = '-';
  *out++ = '0';
  return out;
}

// An integral `value` of int's range, as its digits: what both the shortest form and
// "%.7g" write for it, as long as it has few enough digits (see the callers). Null for
// any other value.
char* WriteIntegral(char* out, double value, int* digitCount) {
  if (!(value > INT_MIN && value < INT_MAX)) return nullptr;  // also not-a-number
  const int integer = static_cast<int>(value);
  if (static_cast<double>(integer) != value || integer == 0) return nullptr;
  char digits[12];
  char* end = digits + sizeof digits;
  char* start = DigitsBefore(end, integer < 0 ? 0u - static_cast<unsigned>(integer)
                                             : static_cast<unsigned>(integer));
  *digitCount = static_cast<int>(end - start);
  if (integer < 0) *out++ = '-';
  for (char* digit = start; digit != end; ++digit) *out++ = *digit;
  return out;
}

// "%.7g" of a value of 10^-4 <= |value| < 10^7 (where it writes no exponent) that is
// not integral: the value scaled to seven digits and rounded. The product is within a
// millionth of a unit of the exact one, so the rounding is the exact value's, except
// where the scaled value lies near a half: such a near tie is left to the exact
// conversion (null), as is a value that rounds up to 10^7 (which has an exponent).
char* WriteSevenDigitsScaled(char* out, double value) {
  static constexpr double PowersOfTen[] = {1,   1e1, 1e2, 1e3, 1e4, 1e5,
                                           1e6, 1e7, 1e8, 1e9, 1e10};
  // The decimal exponent of 10^exponent <= |value| < 10^(exponent+1), from -4 to 6.
  static constexpr double Bounds[] = {1e-4, 1e-3, 1e-2, 1e-1, 1, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6};
  constexpr int LeastExponent = -4;
  const double magnitude = std::fabs(value);
  if (!(magnitude >= Bounds[0] && magnitude < SevenDigitsHigh)) return nullptr;
  int exponent = 6;
  while (magnitude < Bounds[exponent - LeastExponent]) --exponent;
  const double scaled = magnitude * PowersOfTen[SignificantDigits - 1 - exponent];
  int digits = static_cast<int>(scaled);
  const double fraction = scaled - digits;
  if (fraction > 0.5 - 1e-6 && fraction < 0.5 + 1e-6) return nullptr;
  if (fraction > 0.5) ++digits;
  if (digits == SevenDigitsHigh) {
    digits = SevenDigitsLow;
    ++exponent;
  }
  if (digits < SevenDigitsLow || digits >= SevenDigitsHigh || exponent >= SignificantDigits)
    return nullptr;

  char text[SignificantDigits];
  DigitsBefore(text + SignificantDigits, static_cast<unsigned>(digits));
  int kept = SignificantDigits;  // without the fraction's trailing zeros
  const int integerDigits = exponent >= 0 ? exponent + 1 : 0;
  while (kept > integerDigits && text[kept - 1] == '0') --kept;
  if (value < 0) *out++ = '-';
  if (integerDigits == 0) {
    *out++ = '0';
    *out++ = '.';
    for (int zero = exponent + 1; zero < 0; ++zero) *out++ = '0';
  }
  for (int i = 0; i < kept; ++i) {
    if (i == integerDigits && integerDigits > 0) *out++ = '.';
    *out++ = text[i];
  }
  return out;
}

}  // namespace

char* WriteInteger(char* out, long long value) {
  // 32-bit arithmetic where the value allows it: on a 32-bit machine, 64-bit division is
  // a call per digit.
  if (value >= INT_MIN && value <= INT_MAX)
    return std::to_chars(out, out + NumberRoom, static_cast<int>(value)).ptr;
  return std::to_chars(out, out + NumberRoom, value).ptr;
}

char* WriteShortest(char* out, double value) {
  if (value == 0) return WriteZero(out, value);
  int digitCount = 0;
  char* end = WriteIntegral(out, value, &digitCount);
  if (end != nullptr && digitCount <= 5) return end;
  if (end != nullptr) {
    // The shortest form prefers the scientific notation where it is shorter: "1e+05" for
    // 100000, but "120000" (as long as "1.2e+05").
    int significant = digitCount;
    for (const char* digit = end - 1; *digit == '0'; --digit) --significant;
    const int scientificLength = significant + (significant > 1 ? 1 : 0) + 4;  // "e+0N"
    if (digitCount <= scientificLength) return end;
  }
  return std::to_chars(out, out + NumberRoom, value).ptr;
}

char* WriteSevenDigits(char* out, double value) {
  if (value == 0) return WriteZero(out, value);
  int digitCount = 0;
  char* end = WriteIntegral(out, value, &digitCount);
  if (end != nullptr && digitCount <= SignificantDigits) return end;
  end = WriteSevenDigitsScaled(out, value);
  if (end != nullptr) return end;
  return std::to_chars(out, out + NumberRoom, value, std::chars_format::general,
                       SignificantDigits)
      .ptr;
}

void AppendInteger(std::string* out, long long value) {
  char buffer[NumberRoom];
  out->append(buffer, static_cast<std::size_t>(WriteInteger(buffer, value) - buffer));
}

void AppendShortest(std::string* out, double value) {
  char buffer[NumberRoom];
  out->append(buffer, static_cast<std::size_t>(WriteShortest(buffer, value) - buffer));
}

void AppendSevenDigits(std::string* out, double value) {
  char buffer[NumberRoom];
  out->append(buffer, static_cast<std::size_t>(WriteSevenDigits(buffer, value) - buffer));
}
