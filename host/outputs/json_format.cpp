/*
 * Builds the JSON texts for events, the run's start and summary, and the payloads for single
 * values and failures. Strings are escaped by AppendJsonString and values in arrays written by
 * AppendJsonNumber, both into an AppendBuffer; JsonObject adds the members in the order of the
 * calls. Most functions return one finished object without a line end, while AppendJsonDataLine
 * appends to the caller's string and ends the line itself.
 */
#include "host/outputs/json_format.h"

#include <cmath>

#include "host/base/number_text.h"

namespace {

void AppendPortCounts(AppendBuffer& line, const PortSummary& port) {
  JsonObject counts;
  counts.Number("port", port.Port).Counts(port);
  // A port without a settle window has no such member, rather than a zero.
  if (port.SettleWindowMilliseconds > 0)
    counts.Number("settle_window", port.SettleWindowMilliseconds);
  line.Put(counts.Close());
}

void AppendFailureCount(AppendBuffer& line, const std::pair<std::string, long long>& failure) {
  line.Put(JsonObject().String("text", failure.first).Number("count", failure.second).Close());
}

}  // namespace

void AppendJsonNumber(AppendBuffer& line, double value) {
  // JSON has no way to write NaN or infinity, so they become null and the line still parses.
  if (!std::isfinite(value)) {
    line.Put("null");
    return;
  }
  line.Number(WriteShortest, value);
}

// Writes `utf8` with its quotes. Quote, backslash, control characters and 0x7F are escaped; bytes
// from 0x80 up pass through unchanged, so UTF-8 input stays UTF-8 and is not checked.
void AppendJsonString(AppendBuffer& line, std::string_view utf8) {
  static constexpr char HexDigits[] = "0123456789abcdef";
  line.Put('"');
  // Bytes that need no escape go to the line in runs.
  std::size_t runStart = 0;
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    // Without the cast, a byte above 0x7F would be negative where char is signed and would pass
    // for a control character.
    const unsigned char c = static_cast<unsigned char>(utf8[i]);
    if (c >= 0x20 && c != '"' && c != '\\' && c != 0x7F) continue;
    // Puts the run before the escaped byte, which may be empty. For a"b the quote at index 1 first
    // sends a, then its escape, and runStart becomes 2; the b goes out after the loop.
    line.Put(utf8.substr(runStart, i - runStart));
    runStart = i + 1;
    switch (c) {
      case '"':
        line.Put("\\\"");
        break;
      case '\\':
        line.Put("\\\\");
        break;
      case '\n':
        line.Put("\\n");
        break;
      case '\r':
        line.Put("\\r");
        break;
      case '\t':
        line.Put("\\t");
        break;
      case '\b':
        line.Put("\\b");
        break;
      case '\f':
        line.Put("\\f");
        break;
      default:
        line.Put("\\u00").Put(HexDigits[c >> 4]).Put(HexDigits[c & 0xF]);
    }
  }
  // When the last byte was escaped, or the text is empty, runStart equals the size; substr allows
  // that and gives an empty run.
  line.Put(utf8.substr(runStart)).Put('"');
}

void AppendJsonString(std::string* out, std::string_view utf8) {
  AppendBuffer line(out);
  AppendJsonString(line, utf8);
}

// The comma goes before each string but the first, so an empty list gives [] and two strings give
// ["a","b"].
std::string JsonStringArray(const std::vector<std::string>& strings) {
  std::string json = "[";
  for (std::size_t i = 0; i < strings.size(); ++i) {
    if (i > 0) json += ',';
    AppendJsonString(&json, strings[i]);
  }
  return json + "]";
}

namespace {

// Either kind of value list: a delivered object's, or a plain vector of values (a scan's
// first values).
template <typename Values>
void AppendValueArray(AppendBuffer& line, const Values& values) {
  // "value" and "raw" go through AppendJsonNumber, so either can be null on its own; the other
  // three are integers.
  AppendJsonArray(line, values, [](AppendBuffer& item, const DeliveredValue& value) {
    item.Put("{\"device\":")
        .Integer(value.DeviceNumber)
        .Put(",\"code\":")
        .Integer(value.RequestCode)
        .Put(",\"channel\":")
        .Integer(value.ChannelNumber)
        .Put(",\"value\":");
    AppendJsonNumber(item, value.Value);
    item.Put(",\"raw\":");
    AppendJsonNumber(item, value.RawValue());
    item.Put('}');
  });
}

}  // namespace

void AppendJsonValues(AppendBuffer& line, const DeliveredValues& values) {
  AppendValueArray(line, values);
}

std::string JsonValues(const std::vector<DeliveredValue>& values) {
  std::string array;
  AppendBuffer line(&array);
  AppendValueArray(line, values);
  // The returned string is made before `line` is destroyed, so the text has to be in `array` by
  // now.
  line.Flush();
  return array;
}

// Appends one data event and its newline to `out`, keeping what is there. Without a request, port,
// name and unit are left out; with one that is not Known, only the name is. The key, from the data
// itself, is there in each case.
void AppendJsonDataLine(std::string* out, const EventRequest* request, const DeliveredData& data) {
  JsonObject line(out);
  line.String("event", "data");
  if (request != nullptr) line.Number("port", request->Port);
  line.Number("key", data.ChannelKey);
  if (request != nullptr && request->Known) line.String("name", request->Name);
  if (request != nullptr) line.Unit(request->Unit);
  line.Number("time", data.Time);
  AppendJsonValues(line.Member("values"), data.Values);
  // The object must be complete before the newline, which goes straight into `out` and not through
  // `line`.
  line.End();
  out->push_back('\n');
}

std::string JsonDataLine(const EventRequest* request, const DeliveredData& data) {
  std::string text;
  AppendJsonDataLine(&text, request, data);
  // Takes off the newline that AppendJsonDataLine has just added, so the text is never empty here.
  text.pop_back();
  return text;
}

std::string JsonErrorLine(const EventRequest& request, double time, const std::string& utf8Text,
                          const std::string& meaning) {
  return JsonObject()
      .String("event", "error")
      .Request(request)
      .Number("time", time)
      .String("text", utf8Text)
      .String("meaning", meaning)
      .Close();
}

std::string JsonUnservedLine(const EventRequest& request, double time, const std::string& reason) {
  return JsonObject()
      .String("event", "unserved")
      .Request(request)
      .Number("time", time)
      .String("reason", reason)
      .Close();
}

std::string JsonInterruptedLine(const EventRequest& request, double time) {
  return JsonObject().String("event", "interrupted").Request(request).Number("time", time).Close();
}

std::string JsonCycleLine(int port, int cycle, int result) {
  return JsonObject()
      .String("event", "cycle")
      .Number("port", port)
      .Number("cycle", cycle)
      .Number("result", result)
      .Close();
}

// A lost port carries the reason and any other status the seconds it was offline; a reader finds
// one of the two, never both.
std::string JsonPortLine(const PortChange& change) {
  JsonObject line;
  line.String("event", "port")
      .Number("port", change.Port)
      .String("status", change.Status == PortStatus::Lost ? "lost" : "back")
      .Number("time", change.Time);
  if (change.Status == PortStatus::Lost) {
    line.String("reason", change.Reason);
  } else {
    line.Number("offline_seconds", change.OfflineSeconds);
  }
  return line.Close();
}

std::string JsonStartLine(const RunDescription& run) {
  JsonObject line;
  line.String("event", "start")
      .Number("time", run.StartTime)
      .String("module", run.ModulePath)
      .String("version", run.ModuleVersion);
  // Each port is built as an object of its own and put into the array whole. Of the channels,
  // below, only the number is given.
  AppendJsonArray(line.Member("ports"), run.Ports, [](AppendBuffer& item, const RunPort& port) {
    item.Put(JsonObject().Number("port", port.Id).String("target", port.Target).Close());
  });
  line.Number("channels", run.Channels.size())
      .Number("cycles", run.Cycles)
      .Number("timeout", run.TimeoutMilliseconds)
      .Number("interval", run.IntervalMilliseconds);
  AppendJsonArray(
      line.Member("arguments"), run.Arguments,
      [](AppendBuffer& item, const std::string& argument) { AppendJsonString(item, argument); });
  return line.Close();
}

// The totals come first, then the same counts port by port. "mqtt" and "database" appear only when
// the summary holds them, while "output_waits" is written in every case.
std::string JsonSummaryLine(const RunSummary& summary) {
  JsonObject line;
  line.String("event", "summary").Number("elapsed", summary.ElapsedSeconds).Counts(summary.Total());
  AppendJsonArray(line.Member("failures_by_text"), summary.FailuresByText, AppendFailureCount);
  AppendJsonArray(line.Member("ports"), summary.Ports, AppendPortCounts);
  if (summary.Mqtt) {
    // Raw takes text that is JSON already; through String the nested object would end up as a
    // quoted string.
    line.Raw("mqtt", JsonObject()
                         .String("broker", summary.Mqtt->Broker)
                         .Number("published", summary.Mqtt->Published)
                         .Number("dropped", summary.Mqtt->Dropped)
                         .Number("unsent", summary.Mqtt->Unsent)
                         .Close());
  }
  if (summary.Database) {
    const DatabaseSummary& database = *summary.Database;
    line.Raw("database", JsonObject()
                             .String("file", database.Name)
                             .Number("values", database.Values)
                             .Number("failures", database.Failures)
                             .Number("cycles", database.Cycles)
                             .Number("commits", database.Commits)
                             .Number("longest_commit", database.LongestCommitSeconds)
                             .Number("dropped_cycles", database.DroppedCycles)
                             .Number("dropped_values", database.DroppedValues)
                             .Number("dropped_failures", database.DroppedFailures)
                             .Number("outages", database.Outages)
                             .Number("queued_cycles", database.QueuedCycles)
                             .Number("queued_values", database.QueuedValues)
                             .Number("queued_failures", database.QueuedFailures)
                             .Close());
  }
  line.Raw("output_waits", JsonObject()
                               .Number("times", summary.Waited.Times)
                               .Number("longest", summary.Waited.LongestSeconds)
                               .Close());
  return line.Close();
}

// One value as a message of its own. Device, code and channel come from the value, not the
// request, so they are there even when the request is not Known; only the name depends on that.
std::string JsonValuePayload(const EventRequest& request, double time,
                             const DeliveredValue& value) {
  JsonObject payload;
  payload.Number("time", time);
  if (request.Known) payload.String("name", request.Name);
  return payload.Number("device", value.DeviceNumber)
      .Number("code", value.RequestCode)
      .Number("channel", value.ChannelNumber)
      .Number("value", value.Value)
      .Number("raw", value.RawValue())
      .Unit(request.Unit)
      .Close();
}

// The caller chooses the name `member` under which the text stands, so one function serves several
// kinds of failure. There is no value to take device, code and channel from, so they come from the
// request and are left out with the name when it is not Known.
std::string JsonFailurePayload(const EventRequest& request, double time, const char* member,
                               const std::string& utf8, const std::string* meaning) {
  JsonObject payload;
  payload.Number("time", time);
  if (request.Known) {
    payload.String("name", request.Name)
        .Number("device", request.Device)
        .Number("code", request.Code)
        .Number("channel", request.Channel);
  }
  payload.String(member, utf8);
  // A null `meaning` leaves the member out.
  if (meaning != nullptr) payload.String("meaning", *meaning);
  return payload.Close();
}
