/*
 * Times one output on a made-up load. FeedOutput describes the run, makes the output, puts it
 * behind an EventFanOut and hands over the values cycle by cycle from a single thread, each port's
 * values followed by its CycleEnded. The clock runs until Finish has returned, so work the output
 * put off is counted too.
 */
#include "bench/sinks/sink_ingest.h"

#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "bench/sinks/polling_runs.h"
#include "host/base/host_failure.h"
#include "host/base/time_text.h"

namespace {

// The table of the load: channels 1005 ... of device 1 on every port.
RunDescription BenchRun() {
  RunDescription run;
  run.StartTime = HostTime();
  run.ModulePath = "sink-bench";
  run.ModuleVersion = "0";
  for (int port = 1; port <= BenchPorts; ++port) {
    // Keys 1 to 60 become channels 1005 to 1064.
    for (int key = 1; key <= ValuesPerPortCycle; ++key)
      run.Channels.push_back({port, key, "c" + std::to_string(key), 1, 500, 1004 + key});
  }
  run.Cycles = 0;
  return run;
}

}  // namespace

IngestResult FeedOutput(const std::string& kind, OutputSettings settings, int cycles) {
  // Both streams are declared before the fan-out, so they outlive it and the output that points to
  // them.
  std::ofstream discarded("/dev/null");
  std::ostringstream diagnostics;
  // A caller's own stream is kept, as for a JSON file.
  if (settings.Terminal == nullptr) settings.Terminal = &discarded;
  settings.Diagnostics = &diagnostics;
  settings.Run = BenchRun();
  EventFanOut fanOut;
  fanOut.Add(MakeOutput(kind, settings));
  std::vector<int> ports;
  for (int port = 1; port <= BenchPorts; ++port) ports.push_back(port);
  fanOut.QueuePortsApart(ports);  // as a run's

  // Built before the clock starts, in the order of BenchRun's channels, which the index below
  // relies on.
  std::vector<EventRequest> requests;
  for (const OutputChannel& channel : settings.Run.Channels) {
    EventRequest request;
    request.Known = true;
    request.Port = channel.Port;
    request.Key = channel.Key;
    request.Device = channel.Device;
    request.Code = channel.Code;
    request.Channel = channel.Channel;
    request.Name = channel.Name;
    requests.push_back(request);
  }
  const auto started = std::chrono::steady_clock::now();
  const double startTime = HostTime();
  long long values = 0;
  try {
    for (int cycle = 1; cycle <= cycles; ++cycle) {
      for (int port = 1; port <= BenchPorts; ++port) {
        for (int key = 1; key <= ValuesPerPortCycle; ++key) {
          // Port 2, key 1 gives index 60, the first request after port 1's sixty.
          const EventRequest& request =
              requests[static_cast<std::size_t>((port - 1) * ValuesPerPortCycle + key - 1)];
          DeliveredData data;
          data.ChannelKey = key;
          // Cycles lie 3 ms apart and keys 10 µs, so a port's 60 values span under 0.6 ms and its
          // times keep rising.
          data.Time = startTime + cycle * 0.003 + key * 1e-5;
          data.Values = {{request.Device, request.Code, request.Channel, cycle * 0.25 + key}};
          fanOut.TakeData(request, std::move(data));
          ++values;
        }
        fanOut.CycleEnded(port, cycle, 1);
      }
    }
    fanOut.Finish();
  } catch (const HostFailure& failure) {
    throw std::runtime_error(kind + ": " + failure.what());
  }
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
  std::string note = diagnostics.str();
  // The search starts before a closing newline: "a\nb\n" leaves "b". A single line is kept whole.
  const std::size_t lastLine = note.rfind('\n', note.size() > 1 ? note.size() - 2 : 0);
  if (lastLine != std::string::npos && lastLine + 1 < note.size()) note = note.substr(lastLine + 1);
  while (!note.empty() && note.back() == '\n') note.pop_back();
  return IngestResult{took.count(), values, note};
}
