#include "common/decimal_integer.h"

DecimalParse ParseDecimalInteger(const std::string& text, long long lowest, long long highest,
                                 long long* value) {
  std::size_t at = !text.empty() && (text[0] == '-' || text[0] == '+') ? 1 : 0;
  if (at == text.size()) return DecimalParse::NotAnInteger;
  for (std::size_t digit = at; digit < text.size(); ++digit) {
    if (text[digit] < '0' || text[digit] > '9') return DecimalParse::NotAnInteger;
  }
  // Accumulated as a magnitude that never passes 2^63: each digit is checked before it
  // is added, since magnitude * 10 + digit past 2^64 would wrap into range (twenty digits
  // suffice). The sign is applied once the magnitude is known.
  constexpr unsigned long long MagnitudeLimit = 9223372036854775808ULL;  // 2^63
  unsigned long long magnitude = 0;
  for (; at < text.size(); ++at) {
    const auto digit = static_cast<unsigned long long>(text[at] - '0');
    if (magnitude > (MagnitudeLimit - digit) / 10) return DecimalParse::OutOfRange;
    magnitude = magnitude * 10 + digit;
  }
  const bool negative = text[0] == '-';
  if (!negative && magnitude == MagnitudeLimit) return DecimalParse::OutOfRange;
  const long long number =
      negative ? static_cast<long long>(0ULL - magnitude) : static_cast<long long>(magnitude);
  if (number < lowest || number > highest) return DecimalParse::OutOfRange;
  *value = number;
  return DecimalParse::Parsed;
}
