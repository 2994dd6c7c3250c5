// Test support: the events the outputs are handed, made in one line each, and an output's
// text split into its lines.
#pragma once

#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "host/outputs/event_output.h"

// The lines of `text`, without their newlines.
inline std::vector<std::string> LinesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

inline DeliveredData DataAt(int key, double time, const std::vector<DeliveredValue>& values) {
  DeliveredData data;
  data.ChannelKey = key;
  data.Time = time;
  for (const DeliveredValue& value : values) data.Values.push_back(value);
  return data;
}

inline EventRequest KnownRequest(int port, int key, int device, int code, int channel,
                                 std::string name) {
  EventRequest request;
  request.Known = true;
  request.Port = port;
  request.Key = key;
  request.Device = device;
  request.Code = code;
  request.Channel = channel;
  request.Name = std::move(name);
  return request;
}

// A report the host could not place on a request: the port alone (and the object's key,
// for data).
inline EventRequest UnplacedRequest(int port, int key = 0) {
  EventRequest request;
  request.Port = port;
  request.Key = key;
  return request;
}

// "设备号超界。通道名 = T1" as the module sends it (GBK), and as a person reads it (UTF-8).
inline const std::string DeviceFailureGbk =
    "\xC9\xE8\xB1\xB8\xBA\xC5\xB3\xAC\xBD\xE7\xA1\xA3\xCD\xA8\xB5\xC0\xC3\xFB = T1";
inline const std::string DeviceFailureUtf8 = u8"设备号超界。通道名 = T1";
// The same as the readable output shows it, with its meaning.
inline const std::string DeviceFailureReadable =
    u8"设备号超界。(the device number is outside 0 to 255) 通道名 = T1";

// A summary of two ports, with failure texts.
inline RunSummary TwoPortSummary() {
  RunSummary summary;
  summary.ElapsedSeconds = 2.5;
  PortSummary one;
  one.Port = 7;
  one.Cycles = 5;
  one.Values = 40;
  one.Failures = 5;
  one.TimeOuts = 1;
  PortSummary two;
  two.Port = 8;
  two.Cycles = 4;
  two.Values = 4;
  two.Unserved = 2;
  two.DiscardedFrames = 3;
  two.LineLosses = 1;
  two.OfflineSeconds = 12.25;
  summary.Ports = {one, two};
  summary.FailuresByText = {{DeviceFailureUtf8, 4}, {"B", 1}};
  return summary;
}
