// The machine-readable form of events: JSON numbers and strings, and the one line of each
// event, in these shapes:
//     {"event":"data","port":7,"key":42,"name":"T1","time":1797500000.25,
//      "values":[{"device":1,"code":500,"channel":2006,"value":300,"raw":300}]}
//     {"event":"error","port":7,"key":42,"device":1,"code":500,"channel":2006,"name":"T1",
//      "text":"设备号超界。通道名 = T1","meaning":"the device number is outside 0 to 255"}
//     {"event":"unserved","port":7,"key":42,"device":1,"code":500,"channel":2006,
//      "name":"T1","reason":"the module raised CMemoryException"}
//     {"event":"cycle","port":7,"cycle":1,"result":1}
//     {"event":"summary","elapsed":2.503,"cycles":5,"values":40,"failures":5,"unserved":0,
//      "timeouts":0,"discarded_frames":0,"failures_by_text":[{"text":"...","count":5}],
//      "ports":[{"port":7,"cycles":5,"values":40,"failures":5,"unserved":0,"timeouts":0,
//                "discarded_frames":0,"settle_window":2000}],
//      "mqtt":{"broker":"plant:1883","published":45,"dropped":0,"unsent":0},
//      "database":{"file":"data.db","values":40,"failures":5,"cycles":5,"commits":1,
//                  "longest_commit":0.004,"dropped_cycles":0,"dropped_values":0,
//                  "dropped_failures":0},
//      "output_waits":{"times":0,"longest":0}}
// ("settle_window", in ms, only for a port that settles; "mqtt" only with --mqtt,
// "database" only with --db.) The MQTT output's payloads (see mqtt_messages.h):
//     {"time":1797500000.25,"name":"T1","device":1,"code":500,"channel":2006,"value":300,
//      "raw":300}
//     {"time":1797500000.25,"name":"T1","device":1,"code":500,"channel":2006,
//      "text":"设备号超界。通道名 = T1","meaning":"the device number is outside 0 to 255"}
// "value" is in the channel's engineering units, "raw" the module's own value (the same
// for a channel without scale or offset); a channel with a unit adds "unit":"°C" after
// "name" (data lines) or after "raw" (payloads). "meaning" is "" for a text pollhost does
// not know.
// A report the host could not place on a request (see EventRequest) carries the port
// alone: {"event":"error","port":7,"text":"..."}; a data object read back from an archive
// neither port nor name.
//
// Output is exact: a double is written in its shortest form that reads back as the same
// double (std::to_chars), an integral double without a fraction ("300", not "300.0");
// integers as integers. JSON has no spelling for infinities and not-a-number values, so
// those are written as null.
#pragma once

#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "host/base/append_buffer.h"
#include "host/outputs/event_output.h"
#include "host/outputs/run_description.h"

// A double as JSON writes it (null for the non-finite ones).
void AppendJsonNumber(AppendBuffer& line, double value);
// Appends `utf8` as a quoted JSON string: quote, backslash and control characters are
// escaped, other bytes pass unchanged.
void AppendJsonString(std::string* out, std::string_view utf8);
void AppendJsonString(AppendBuffer& line, std::string_view utf8);
// The arguments of a run as a JSON array of strings, as the databases keep them.
std::string JsonStringArray(const std::vector<std::string>& strings);

// An array of `items`, each written by `appendItem(line, item)`: the one way an array is
// written.
template <class Items, class AppendItem>
void AppendJsonArray(AppendBuffer& line, const Items& items, AppendItem appendItem) {
  line.Put('[');
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) line.Put(',');
    appendItem(line, items[i]);
  }
  line.Put(']');
}

// One JSON object, written member by member in the order given: the one way every
// event's line is made, here and by the commands that have events of their own. Member
// names are plain (no character that JSON escapes).
class JsonObject {
 public:
  // An object of its own, taken with Close().
  JsonObject() : line_(&own_) {}
  // An object added to the end of `out`, finished with End(); until then nothing else
  // adds to `out`.
  explicit JsonObject(std::string* out) : line_(out) {}

  template <class T>
  JsonObject& Number(const char* name, T value) {
    Name(name);
    if constexpr (std::is_floating_point_v<T>) {
      AppendJsonNumber(line_, static_cast<double>(value));
    } else {
      line_.Integer(static_cast<long long>(value));
    }
    return *this;
  }
  JsonObject& String(const char* name, std::string_view utf8) {
    Name(name);
    AppendJsonString(line_, utf8);
    return *this;
  }
  // "unit":UNIT, for a channel that has one; nothing otherwise.
  JsonObject& Unit(std::string_view utf8) {
    if (!utf8.empty()) String("unit", utf8);
    return *this;
  }
  // `json` is already JSON (an array or object).
  JsonObject& Raw(const char* name, std::string_view json) {
    Name(name);
    line_.Put(json);
    return *this;
  }
  // The member's name, for a value the caller adds to the line itself.
  AppendBuffer& Member(const char* name) {
    Name(name);
    return line_;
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
        .Number("interrupted", counts.Interrupted)
        .Number("timeouts", counts.TimeOuts)
        .Number("discarded_frames", counts.DiscardedFrames)
        .Number("line_losses", counts.LineLosses)
        .Number("offline_seconds", counts.OfflineSeconds);
  }
  std::string Close() {
    End();
    return std::move(own_);
  }
  void End() {
    if (first_) line_.Put('{');
    line_.Put('}');
    line_.Flush();
  }

 private:
  void Name(const char* name) {
    line_.Put(first_ ? '{' : ',').Put('"').Put(std::string_view(name)).Put("\":");
    first_ = false;
  }
  std::string own_;
  AppendBuffer line_;
  bool first_ = true;
};

// Values as an array: [{"device":1,"code":500,...},...], a data object's appended to its
// line, a scan's gathered first values as a text. The one place objects are written piece
// by piece rather than with JsonObject, since every delivered value's object is made here.
void AppendJsonValues(AppendBuffer& line, const DeliveredValues& values);
std::string JsonValues(const std::vector<DeliveredValue>& values);

// The lines of the events (without their newline). `request` null: a data object with
// neither port nor name (read back from an archive).
std::string JsonDataLine(const EventRequest* request, const DeliveredData& data);
// The same, with its newline, added to `out`.
void AppendJsonDataLine(std::string* out, const EventRequest* request, const DeliveredData& data);
// Each with the time it was reported, as data lines carry theirs. `meaning`: the text's
// English meaning (failure_meaning.h), "" when it has none.
std::string JsonErrorLine(const EventRequest& request, double time, const std::string& utf8Text,
                          const std::string& meaning);
std::string JsonUnservedLine(const EventRequest& request, double time, const std::string& reason);
// {"event":"interrupted",...,"time":T}: a request whose exchange a stop request cut short.
std::string JsonInterruptedLine(const EventRequest& request, double time);
// {"event":"start",...}: the run before its first event: when it started, the module
// (path and version), the ports, the number of channels, the planned cycles, the time-out
// and interval, and pollhost's arguments (without a URL's user, as the database keeps them).
std::string JsonStartLine(const RunDescription& run);
std::string JsonCycleLine(int port, int cycle, int result);
// {"event":"port","port":3,"status":"lost","time":T,"reason":"line lost: ..."} or
// {"event":"port","port":3,"status":"back","time":T,"offline_seconds":12.4}.
std::string JsonPortLine(const PortChange& change);
std::string JsonSummaryLine(const RunSummary& summary);

// One delivered value as the MQTT output publishes it; `name` only for a known request.
std::string JsonValuePayload(const EventRequest& request, double time, const DeliveredValue& value);
// A failure (`member` "text", followed by "meaning" when `meaning` is given) or an
// unserved request (`member` "reason") as the MQTT output publishes it; name, device,
// code and channel only for a known request.
std::string JsonFailurePayload(const EventRequest& request, double time, const char* member,
                               const std::string& utf8, const std::string* meaning = nullptr);
