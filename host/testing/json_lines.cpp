#include "host/testing/json_lines.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

namespace {

class Reader {
 public:
  explicit Reader(const std::string& text) : text_(text) {}

  bool Document(JsonValue* value, std::string* error) {
    if (!Value(value, 0)) {
      *error = problem_ + " at offset " + std::to_string(at_);
      return false;
    }
    Blanks();
    if (at_ != text_.size()) {
      *error = "text after the value at offset " + std::to_string(at_);
      return false;
    }
    return true;
  }

 private:
  bool Fail(const char* problem) {
    problem_ = problem;
    return false;
  }
  void Blanks() {
    while (at_ < text_.size() &&
           (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n' || text_[at_] == '\r')) {
      ++at_;
    }
  }
  bool Literal(const char* word) {
    std::string expected(word);
    if (text_.compare(at_, expected.size(), expected) != 0) return Fail("unknown word");
    at_ += expected.size();
    return true;
  }
  bool Value(JsonValue* value, int depth) {
    if (depth > 64) return Fail("nested too deeply");
    Blanks();
    if (at_ >= text_.size()) return Fail("value missing");
    char c = text_[at_];
    if (c == '{') return ObjectValue(value, depth);
    if (c == '[') return ArrayValue(value, depth);
    if (c == '"') {
      value->Type = JsonValue::String;
      return StringValue(&value->Text);
    }
    if (c == 't' || c == 'f') {
      value->Type = JsonValue::Boolean;
      value->Truth = c == 't';
      return Literal(c == 't' ? "true" : "false");
    }
    if (c == 'n') {
      value->Type = JsonValue::Null;
      return Literal("null");
    }
    const char* start = text_.c_str() + at_;
    char* end = nullptr;
    value->Numeric = std::strtod(start, &end);
    if (end == start) return Fail("not a value");
    value->Type = JsonValue::Number;
    at_ += static_cast<std::size_t>(end - start);
    return true;
  }
  bool StringValue(std::string* out) {
    ++at_;  // the opening quote
    while (at_ < text_.size()) {
      char c = text_[at_++];
      if (c == '"') return true;
      if (static_cast<unsigned char>(c) < 0x20) return Fail("control character in a string");
      if (c != '\\') {
        *out += c;
        continue;
      }
      if (at_ >= text_.size()) break;
      char escaped = text_[at_++];
      switch (escaped) {
        case '"':
          *out += '"';
          break;
        case '\\':
          *out += '\\';
          break;
        case '/':
          *out += '/';
          break;
        case 'n':
          *out += '\n';
          break;
        case 'r':
          *out += '\r';
          break;
        case 't':
          *out += '\t';
          break;
        case 'b':
          *out += '\b';
          break;
        case 'f':
          *out += '\f';
          break;
        case 'u': {
          if (at_ + 4 > text_.size()) return Fail("short \\u escape");
          unsigned long code = std::strtoul(text_.substr(at_, 4).c_str(), nullptr, 16);
          at_ += 4;
          if (code >= 0x80) return Fail("\\u escape above 7F: not written by pollhost");
          *out += static_cast<char>(code);
          break;
        }
        default:
          return Fail("unknown escape");
      }
    }
    return Fail("string not closed");
  }
  bool ArrayValue(JsonValue* value, int depth) {
    value->Type = JsonValue::Array;
    ++at_;
    Blanks();
    if (at_ < text_.size() && text_[at_] == ']') {
      ++at_;
      return true;
    }
    while (true) {
      JsonValue item;
      if (!Value(&item, depth + 1)) return false;
      value->Items.push_back(std::move(item));
      Blanks();
      if (at_ < text_.size() && text_[at_] == ',') {
        ++at_;
        continue;
      }
      if (at_ < text_.size() && text_[at_] == ']') {
        ++at_;
        return true;
      }
      return Fail("expected , or ]");
    }
  }
  bool ObjectValue(JsonValue* value, int depth) {
    value->Type = JsonValue::Object;
    ++at_;
    Blanks();
    if (at_ < text_.size() && text_[at_] == '}') {
      ++at_;
      return true;
    }
    while (true) {
      Blanks();
      if (at_ >= text_.size() || text_[at_] != '"') return Fail("expected a member name");
      std::string key;
      if (!StringValue(&key)) return false;
      Blanks();
      if (at_ >= text_.size() || text_[at_] != ':') return Fail("expected :");
      ++at_;
      JsonValue member;
      if (!Value(&member, depth + 1)) return false;
      value->Members.emplace_back(std::move(key), std::move(member));
      Blanks();
      if (at_ < text_.size() && text_[at_] == ',') {
        ++at_;
        continue;
      }
      if (at_ < text_.size() && text_[at_] == '}') {
        ++at_;
        return true;
      }
      return Fail("expected , or }");
    }
  }

  const std::string& text_;
  std::size_t at_ = 0;
  std::string problem_;
};

}  // namespace

bool JsonValue::Has(const std::string& key) const {
  for (const auto& member : Members) {
    if (member.first == key) return true;
  }
  return false;
}

const JsonValue& JsonValue::operator[](const std::string& key) const {
  static const JsonValue NullValue;
  for (const auto& member : Members) {
    if (member.first == key) return member.second;
  }
  return NullValue;
}

int JsonValue::Int(const std::string& key) const {
  const JsonValue& member = (*this)[key];
  return member.Type == Number ? static_cast<int>(member.Numeric) : 0;
}

bool ParseJson(const std::string& text, JsonValue* value, std::string* error) {
  *value = JsonValue();
  return Reader(text).Document(value, error);
}

std::vector<JsonValue> ParseJsonLines(const std::string& text) {
  std::vector<JsonValue> values;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    JsonValue value;
    std::string error;
    if (ParseJson(line, &value, &error)) {
      values.push_back(std::move(value));
    } else {
      ADD_FAILURE() << "not a JSON line (" << error << "): " << line;
    }
  }
  return values;
}
