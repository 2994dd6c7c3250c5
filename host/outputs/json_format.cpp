#include "host/outputs/json_format.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace {

std::string PortCounts(const PortSummary& port) {
  return JsonObject().Number("port", port.Port).Counts(port).Close();
}

template <class Items, class Write>
std::string JsonArray(const Items& items, Write write) {
  std::string array = "[";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) array += ',';
    array += write(items[i]);
  }
  return array + "]";
}

std::string JsonValue(const DeliveredValue& value) {
  return JsonObject()
      .Number("device", value.DeviceNumber)
      .Number("code", value.RequestCode)
      .Number("channel", value.ChannelNumber)
      .Number("value", value.Value)
      .Close();
}

}  // namespace

void AppendJsonNumber(std::string* out, double value) {
  if (!std::isfinite(value)) {
    *out += "null";
    return;
  }
  char buffer[32];
  std::to_chars_result result = std::to_chars(buffer, buffer + sizeof buffer, value);
  out->append(buffer, result.ptr);
}

void AppendJsonNumber(std::string* out, long long value) {
  char buffer[24];
  std::to_chars_result result = std::to_chars(buffer, buffer + sizeof buffer, value);
  out->append(buffer, result.ptr);
}

void AppendJsonNumber(std::string* out, int value) {
  AppendJsonNumber(out, static_cast<long long>(value));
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

std::string JsonValues(const DeliveredValues& values) { return JsonArray(values, JsonValue); }

std::string JsonValues(const std::vector<DeliveredValue>& values) {
  return JsonArray(values, JsonValue);
}

std::string JsonDataLine(const EventRequest* request, const DeliveredData& data) {
  JsonObject line;
  line.String("event", "data");
  if (request != nullptr) line.Number("port", request->Port);
  line.Number("key", data.ChannelKey);
  if (request != nullptr && request->Known) line.String("name", request->Name);
  line.Number("time", data.Time);
  return line.Raw("values", JsonValues(data.Values)).Close();
}

std::string JsonErrorLine(const EventRequest& request, const std::string& utf8Text) {
  return JsonObject().String("event", "error").Request(request).String("text", utf8Text).Close();
}

std::string JsonUnservedLine(const EventRequest& request, const std::string& reason) {
  return JsonObject().String("event", "unserved").Request(request).String("reason", reason).Close();
}

std::string JsonCycleLine(int port, int cycle, int result) {
  return JsonObject()
      .String("event", "cycle")
      .Number("port", port)
      .Number("cycle", cycle)
      .Number("result", result)
      .Close();
}

std::string JsonSummaryLine(const RunSummary& summary) {
  JsonObject line;
  line.String("event", "summary")
      .Number("elapsed", summary.ElapsedSeconds)
      .Counts(summary.Total())
      .Raw("failures_by_text", JsonArray(summary.FailuresByText,
                                         [](const std::pair<std::string, long long>& failure) {
                                           return JsonObject()
                                               .String("text", failure.first)
                                               .Number("count", failure.second)
                                               .Close();
                                         }))
      .Raw("ports", JsonArray(summary.Ports, PortCounts));
  if (summary.Mqtt) {
    line.Raw("mqtt", JsonObject()
                         .String("broker", summary.Mqtt->Broker)
                         .Number("published", summary.Mqtt->Published)
                         .Number("dropped", summary.Mqtt->Dropped)
                         .Number("unsent", summary.Mqtt->Unsent)
                         .Close());
  }
  return line.Close();
}

std::string JsonValuePayload(const EventRequest& request, double time,
                             const DeliveredValue& value) {
  JsonObject payload;
  payload.Number("time", time);
  if (request.Known) payload.String("name", request.Name);
  return payload.Number("device", value.DeviceNumber)
      .Number("code", value.RequestCode)
      .Number("channel", value.ChannelNumber)
      .Number("value", value.Value)
      .Close();
}

std::string JsonFailurePayload(const EventRequest& request, double time, const char* member,
                               const std::string& utf8) {
  JsonObject payload;
  payload.Number("time", time);
  if (request.Known) {
    payload.String("name", request.Name)
        .Number("device", request.Device)
        .Number("code", request.Code)
        .Number("channel", request.Channel);
  }
  return payload.String(member, utf8).Close();
}
