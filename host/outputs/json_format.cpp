#include "host/outputs/json_format.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace {

// One JSON object, written member by member in the order given.
class JsonObject {
 public:
  template <class T>
  JsonObject& Number(const char* name, T value) {
    Name(name);
    AppendJsonNumber(&text_, value);
    return *this;
  }
  JsonObject& String(const char* name, const std::string& utf8) {
    Name(name);
    AppendJsonString(&text_, utf8);
    return *this;
  }
  // `json` is already JSON (an array or object).
  JsonObject& Raw(const char* name, const std::string& json) {
    Name(name);
    text_ += json;
    return *this;
  }
  // The request's fields that name it: port, and when it is known key, device, code,
  // channel and name.
  JsonObject& Request(const EventRequest& request) {
    Number("port", request.Port);
    if (!request.Known) return *this;
    return Number("key", request.Key)
        .Number("device", request.Device)
        .Number("code", request.Code)
        .Number("channel", request.Channel)
        .String("name", request.Name);
  }
  // What the summary counts, of one port or of all.
  JsonObject& Counts(const PortSummary& counts) {
    return Number("cycles", counts.Cycles)
        .Number("values", counts.Values)
        .Number("failures", counts.Failures)
        .Number("unserved", counts.Unserved)
        .Number("timeouts", counts.TimeOuts)
        .Number("discarded_frames", counts.DiscardedFrames);
  }
  std::string Close() { return (text_.empty() ? "{" : text_) + "}"; }

 private:
  void Name(const char* name) {
    text_ += text_.empty() ? "{" : ",";
    AppendJsonString(&text_, name);
    text_ += ':';
  }
  std::string text_;
};

std::string PortCounts(const PortSummary& port) {
  return JsonObject().Number("port", port.Port).Counts(port).Close();
}

template <class Item, class Write>
std::string JsonArray(const std::vector<Item>& items, Write write) {
  std::string array = "[";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) array += ',';
    array += write(items[i]);
  }
  return array + "]";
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

std::string JsonDataLine(const EventRequest* request, const DeliveredData& data) {
  JsonObject line;
  line.String("event", "data");
  if (request != nullptr) line.Number("port", request->Port);
  line.Number("key", data.ChannelKey);
  if (request != nullptr && request->Known) line.String("name", request->Name);
  line.Number("time", data.Time);
  return line
      .Raw("values", JsonArray(data.Values,
                               [](const DeliveredValue& value) {
                                 return JsonObject()
                                     .Number("device", value.DeviceNumber)
                                     .Number("code", value.RequestCode)
                                     .Number("channel", value.ChannelNumber)
                                     .Number("value", value.Value)
                                     .Close();
                               }))
      .Close();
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
