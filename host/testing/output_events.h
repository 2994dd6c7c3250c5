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
