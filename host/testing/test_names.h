// Test support: names for the cases of parameterised tests, made from the sentence that
// says why a case is there.
#pragma once

#include <cctype>
#include <string>

// "300 into a byte" -> "300_into_a_byte": letters and digits kept, the rest '_'.
inline std::string TestNameOf(const std::string& why) {
  std::string name;
  for (char c : why) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return name;
}
