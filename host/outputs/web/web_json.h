// The JSON the web page and /api/... answer with (nlohmann-json; docs/pollhost.md has
// the fields). Times are seconds since 1970 (UTC), doubles exact; a value that is not a
// number is null (JSON has no NaN).
//
//   LiveJson:  {"version":V,"time":NOW,
//               "ports":[{"port":1,"online":true,"since":T,"reason":"...","cycles":N,
//                         "offline_seconds":S}],
//               "channels":[{"port":1,"key":10,"name":"...","device":1,"code":500,
//                            "channel":2006,"unit":"°C","value":21.5,"raw":215 | null,
//                            "time":T,"age":A,
//                            "values":N,"failures":N,
//                            "last_failure":{"text":"...","meaning":"...","time":T} | null,
//                            "recent":[[T,V],...]}]}
//   RunJson:   {"run":1,"start_time":T,"end_time":T|null,"module_version":"...",
//               "arguments":[...],"values":N,"failures":N,"first_time":T,"last_time":T}
//   ChannelJson (a stored run's): {"port":1,"key":10,"name":"...","device":1,"code":500,
//               "channel":2006,"unit":"°C"}
#pragma once

#include <nlohmann/json.hpp>

#include "host/outputs/stored_runs.h"
#include "host/outputs/web/live_state.h"

nlohmann::json LiveJson(const LiveSnapshot& snapshot);
nlohmann::json RunJson(const StoredRun& run);
nlohmann::json ChannelJson(const OutputChannel& channel);
// JSON text of `value`, in UTF-8, texts that are not UTF-8 with U+FFFD in place.
std::string JsonText(const nlohmann::json& value);
