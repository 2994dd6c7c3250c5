/*
 * Splits text at newlines and parses each piece separately, so a bad line does not hide those
 * after it.
 */
#include "host/testing/json_lines.h"

#include <gtest/gtest.h>

#include <sstream>

std::vector<Json> ParseJsonLines(const std::string& text) {
  std::vector<Json> values;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    Json value = Json::parse(line, nullptr, /*allow_exceptions=*/false);
    // An empty line fails here too.
    if (value.is_discarded() || !value.is_object()) {
      ADD_FAILURE() << "not a JSON object: " << line;
      continue;
    }
    values.push_back(std::move(value));
  }
  return values;
}
