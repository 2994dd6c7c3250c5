#include "host/outputs/json_format.h"

#include <charconv>
#include <cmath>
#include <cstdio>

void AppendJsonNumber(std::string* out, double value) {
  if (!std::isfinite(value)) {
    *out += "null";
    return;
  }
  char buffer[32];
  std::to_chars_result result = std::to_chars(buffer, buffer + sizeof buffer, value);
  out->append(buffer, result.ptr);
}

void AppendJsonNumber(std::string* out, int value) {
  char buffer[16];
  std::to_chars_result result = std::to_chars(buffer, buffer + sizeof buffer, value);
  out->append(buffer, result.ptr);
}

void AppendJsonString(std::string* out, const std::string& utf8) {
  *out += '"';
  for (unsigned char c : utf8) {
    switch (c) {
      case '"':
        *out += "\\\"";
        break;
      case '\\':
        *out += "\\\\";
        break;
      case '\n':
        *out += "\\n";
        break;
      case '\r':
        *out += "\\r";
        break;
      case '\t':
        *out += "\\t";
        break;
      case '\b':
        *out += "\\b";
        break;
      case '\f':
        *out += "\\f";
        break;
      default:
        if (c < 0x20 || c == 0x7F) {
          char escaped[8];
          std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
          *out += escaped;
        } else {
          *out += static_cast<char>(c);
        }
    }
  }
  *out += '"';
}

void AppendJsonValues(std::string* out, const std::vector<DeliveredValue>& values) {
  *out += '[';
  for (std::size_t i = 0; i < values.size(); ++i) {
    const DeliveredValue& value = values[i];
    if (i > 0) *out += ',';
    *out += "{\"device\":";
    AppendJsonNumber(out, value.DeviceNumber);
    *out += ",\"code\":";
    AppendJsonNumber(out, value.RequestCode);
    *out += ",\"channel\":";
    AppendJsonNumber(out, value.ChannelNumber);
    *out += ",\"value\":";
    AppendJsonNumber(out, value.Value);
    *out += '}';
  }
  *out += ']';
}

std::string JsonDataLine(std::optional<int> port, const DeliveredData& data) {
  std::string line = "{\"event\":\"data\",";
  if (port) {
    line += "\"port\":";
    AppendJsonNumber(&line, *port);
    line += ',';
  }
  line += "\"key\":";
  AppendJsonNumber(&line, data.ChannelKey);
  line += ",\"time\":";
  AppendJsonNumber(&line, data.Time);
  line += ",\"values\":";
  AppendJsonValues(&line, data.Values);
  line += '}';
  return line;
}

std::string JsonErrorLine(int port, const std::string& utf8Text) {
  std::string line = "{\"event\":\"error\",\"port\":";
  AppendJsonNumber(&line, port);
  line += ",\"text\":";
  AppendJsonString(&line, utf8Text);
  line += '}';
  return line;
}

std::string JsonCycleLine(int port, int cycle, int result) {
  std::string line = "{\"event\":\"cycle\",\"port\":";
  AppendJsonNumber(&line, port);
  line += ",\"cycle\":";
  AppendJsonNumber(&line, cycle);
  line += ",\"result\":";
  AppendJsonNumber(&line, result);
  line += '}';
  return line;
}
