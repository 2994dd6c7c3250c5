// /metrics: the live state and the ports' own counters in the Prometheus text exposition
// format (version 0.0.4): a "# HELP" and a "# TYPE" line per family, then one line per
// series, NAME{LABEL="VALUE",...} NUMBER. Names follow Prometheus' conventions: the
// prefix asciidrv_, counters end in _total, units are in the name (_seconds); label
// values have \, " and line feeds escaped. Families:
//
//   asciidrv_port_exchanges_total{port}          frames written
//   asciidrv_port_timeouts_total{port}           reads that ended at their time-out
//   asciidrv_port_discarded_frames_total{port}   replies set aside or drained
//   asciidrv_port_cycles_total{port}             cycles whose DoRead ran
//   asciidrv_port_failures_total{port,text}      failures the module reported, by text
//   asciidrv_port_offline_seconds_total{port}    time offline, the present outage too
//   asciidrv_port_online{port}                   1 online, 0 offline
//   asciidrv_channel_value{port,key,name}        the last value (channels with one)
//   asciidrv_channel_value_age_seconds{port,key,name}
//   asciidrv_channel_failures_total{port,key,name}
//   asciidrv_output_waits_total                  times polling waited for the outputs
//   asciidrv_output_wait_longest_seconds         the longest of those waits
//   asciidrv_sink_queued{sink}                   what a sink's queue holds now
//   asciidrv_sink_dropped_total{sink}            what its full queue dropped
//   asciidrv_web_streams                         live pages connected now
#pragma once

#include <string>
#include <vector>

#include "host/outputs/event_output.h"
#include "host/outputs/run_summary.h"
#include "host/outputs/web/live_state.h"

// What only the ports count (ports/port_counters.h), read when /metrics is asked for.
struct PortFigures {
  int Port = 0;
  long long Exchanges = 0;
  long long TimeOuts = 0;
  long long DiscardedFrames = 0;
};

struct MetricsInput {
  LiveSnapshot Live;
  std::vector<PortFigures> Ports;
  OutputWaits Waits;
  std::vector<SinkQueue> Queues;  // the sinks that have queues of their own
  int Streams = 0;
};

std::string MetricsText(const MetricsInput& input);

// A label value with \, " and line feeds escaped, as the format wants it.
std::string MetricsLabelValue(const std::string& text);
