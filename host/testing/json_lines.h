// A small JSON reader for the end-to-end tests, which check pollhost's JSON lines as a
// consumer of them would: parsed, not compared as text.
#pragma once

#include <string>
#include <utility>
#include <vector>

struct JsonValue {
  enum Kind { Null, Boolean, Number, String, Array, Object };
  Kind Type = Null;
  bool Truth = false;
  double Numeric = 0;
  std::string Text;
  std::vector<JsonValue> Items;
  std::vector<std::pair<std::string, JsonValue>> Members;  // in the order written

  bool Has(const std::string& key) const;
  // The member of that name; a null value when there is none.
  const JsonValue& operator[](const std::string& key) const;
  // The member's number as an int (0 when it is not a number).
  int Int(const std::string& key) const;
};

// Parses one JSON text (an object, array, string, number, true, false or null).
bool ParseJson(const std::string& text, JsonValue* value, std::string* error);

// Parses every line of `text`; a line that is not JSON fails the running test.
std::vector<JsonValue> ParseJsonLines(const std::string& text);
