#include "host/base/number_text.h"

#include <charconv>
#include <climits>
#include <cmath>
#include <cstdint>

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
// not integral: the value scaled to seven digits and rounded. The scaling (by an exact
// power of ten) errs by less than 10^-8 of a unit, so the rounding is the exact value's
// except where the scaled value lies within 10^-6 of a half: such a near tie is left to
// the exact conversion (null), as is a value that rounds up to 10^7 (which has an
// exponent).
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

// Whether the shortest form writes an integer (its `digitCount` digits ending at `end`)
// so, and not in the scientific notation, which it prefers where that is shorter: "1e+05"
// for 100000, but "120000" (as long as "1.2e+05").
bool FixedIsShortest(const char* end, int digitCount) {
  if (digitCount <= 5) return true;  // "1e+05" has five characters
  int significant = digitCount;
  for (const char* digit = end - 1; *digit == '0'; --digit) --significant;
  const int scientificLength = significant + (significant > 1 ? 1 : 0) + 4;  // "e+0N"
  return digitCount <= scientificLength;
}

// The shortest form of a value of 2^28 <= |value| < 2^32 that is not integral: the time
// stamps of 1978 to 2106 in seconds since the epoch, which the exact outputs write on
// every line. There the fixed notation is the shorter, with at most eight digits after
// the point. With |value| = I + f / 2^s (I and f integers, s = FractionBits, the
// value's bits after the point), the fractions that read back as the value are those
// within half a unit of its last bit, (2f - 1) / 2^(s+1) to (2f + 1) / 2^(s+1), the
// bounds themselves only for an even f (reading rounds a tie to the even neighbour).
// In units of 10^-8 that range is [low, high]; the shortest form is the multiple of the
// greatest power of ten p in it, the one nearest the value (a tie to the even multiple),
// which is what std::to_chars writes.
template <int FractionBits>
char* WriteShortestFixedOf(char* out, bool negative, std::uint32_t whole, std::uint32_t f) {
  constexpr std::uint64_t Scale = 100000000;  // 10^8: units of the last of eight digits
  constexpr int Shift = FractionBits + 1;
  constexpr std::uint64_t Unit = std::uint64_t{1} << Shift;
  const std::uint64_t lowEnd = (2 * std::uint64_t{f} - 1) * Scale;  // times 2^(s+1)
  const std::uint64_t highEnd = (2 * std::uint64_t{f} + 1) * Scale;
  const bool boundsIncluded = (f & 1) == 0;
  auto low = static_cast<std::uint32_t>((lowEnd + Unit - 1) >> Shift);
  auto high = static_cast<std::uint32_t>(highEnd >> Shift);
  if (!boundsIncluded && (lowEnd & (Unit - 1)) == 0) ++low;
  if (!boundsIncluded && (highEnd & (Unit - 1)) == 0) --high;
  // The value itself, in the same units: floor and the remainder of a unit (of 2^(s+1)).
  const std::uint64_t exact = 2 * std::uint64_t{f} * Scale;
  const auto valueUnits = static_cast<std::uint32_t>(exact >> Shift);
  const std::uint64_t remainder = exact & (Unit - 1);

  int digits = 1;  // after the point
  std::uint32_t power = 10000000;
  while (power > 0 && high / power * power < low) {
    power /= 10;
    ++digits;
  }
  if (power == 0) return nullptr;
  // The multiples of `power` around the value; the nearer one that is in range.
  const std::uint32_t below = valueUnits / power * power;
  const std::uint32_t above = below + power;
  std::uint32_t chosen;
  if (below < low) {
    chosen = above;
  } else if (above > high) {
    chosen = below;
  } else {
    // Twice the distances to `below` and to `above`, compared in units of 2^-(s+1).
    const std::uint64_t toBelow =
        2 * (std::uint64_t{valueUnits - below} << Shift) + 2 * remainder;
    const std::uint64_t between = std::uint64_t{power} << Shift;
    chosen = toBelow < between   ? below
             : toBelow > between ? above
             : (below / power) % 2 == 0 ? below
                                         : above;
  }
  std::uint32_t fraction = chosen / power;

  if (negative) *out++ = '-';
  char integer[10];
  const char* start = DigitsBefore(integer + sizeof integer, whole);
  for (const char* digit = start; digit != integer + sizeof integer; ++digit) *out++ = *digit;
  *out++ = '.';
  for (int place = digits - 1; place >= 0; --place) {
    out[place] = static_cast<char>('0' + fraction % 10);
    fraction /= 10;
  }
  return out + digits;
}

char* WriteShortestFixed(char* out, double value) {
  const double magnitude = std::fabs(value);
  if (!(magnitude >= 268435456.0 && magnitude < 4294967296.0)) return nullptr;
  const auto whole = static_cast<std::uint32_t>(magnitude);
  // Exact: the difference keeps the value's bits after the point, the product shifts them
  // to an integer.
  const double fraction = magnitude - whole;
  if (fraction == 0) return nullptr;
  const bool negative = value < 0;
  auto bits = [fraction](int count) {
    return static_cast<std::uint32_t>(static_cast<std::int32_t>(fraction * (1 << count)));
  };
  if (magnitude < 536870912.0) return WriteShortestFixedOf<24>(out, negative, whole, bits(24));
  if (magnitude < 1073741824.0) return WriteShortestFixedOf<23>(out, negative, whole, bits(23));
  if (magnitude < 2147483648.0) return WriteShortestFixedOf<22>(out, negative, whole, bits(22));
  return WriteShortestFixedOf<21>(out, negative, whole, bits(21));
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
  if (char* end = WriteIntegral(out, value, &digitCount)) {
    if (FixedIsShortest(end, digitCount)) return end;
  } else if (char* end = WriteShortestFixed(out, value)) {
    return end;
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
