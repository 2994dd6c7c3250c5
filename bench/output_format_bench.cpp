// pollhost's outputs on the fan-out's writer thread: what one data line costs to format
// and gather, as a run of 64 channels delivers them (one value per data object, the time
// stamps a third of a millisecond apart, so the second changes every few thousand lines;
// half the channels give whole numbers, as the byte and word fields do, half readings of
// a 24-bit mantissa, as the packed floats do).
// The gathered text is written once per 64 lines, as the writer does once per cycle, to a
// stream that keeps nothing, so that the figures are the outputs' own and not the
// terminal's.
#include <benchmark/benchmark.h>

#include <memory>
#include <ostream>
#include <streambuf>
#include <string>
#include <vector>

#include "host/outputs/csv_output.h"
#include "host/outputs/json_output.h"
#include "host/outputs/terminal/readable_output.h"
#include "host/outputs/terminal_writer.h"

namespace {

constexpr int ChannelsPerCycle = 64;
constexpr double FirstTime = 1793534400.25;  // 2026-11-01 12:00:00.250 UTC
constexpr double TimeBetweenLines = 0.00034;

// Takes every character and keeps none.
class DiscardingBuffer : public std::streambuf {
 protected:
  int_type overflow(int_type c) override { return traits_type::not_eof(c); }
  std::streamsize xsputn(const char*, std::streamsize count) override { return count; }
};

// Hands the output that `makeOutput` makes on a stream one data event per iteration, as
// the writer thread does in a run.
template <class MakeOutput>
void DeliverLines(benchmark::State& state, MakeOutput makeOutput) {
  DiscardingBuffer discard;
  std::ostream out(&discard);
  std::unique_ptr<EventOutput> output = makeOutput(out);
  std::vector<EventRequest> requests(ChannelsPerCycle);
  for (int channel = 0; channel < ChannelsPerCycle; ++channel) {
    EventRequest& request = requests[channel];
    request.Known = true;
    request.Port = 1;
    request.Key = channel + 1;
    request.Device = 1;
    request.Code = 500;
    request.Channel = 1005 + channel;
    request.Name = "c" + std::to_string(channel + 1);
  }
  DeliveredData data;
  data.Values = {{1, 500, 0, 0}};
  double time = FirstTime;
  int channel = 0;
  TerminalBatch batch;
  for (auto _ : state) {
    const EventRequest& request = requests[channel];
    data.ChannelKey = request.Key;
    data.Time = time;
    data.Values[0].ChannelNumber = request.Channel;
    data.Values[0].Value =
        channel % 2 == 0 ? 300.0 + channel : static_cast<float>(21.503332 + channel * 0.37);
    output->Data(request, data);
    time += TimeBetweenLines;
    if (++channel == ChannelsPerCycle) {
      channel = 0;
      batch.Write();
    }
  }
  batch.Write();
  state.SetItemsProcessed(state.iterations());
}

void BM_ReadableDataLine(benchmark::State& state) {
  const ShownZone zone = state.range(0) == 0 ? ShownZone::Local : ShownZone::Utc;
  DeliverLines(state, [zone](std::ostream& out) {
    return std::make_unique<ReadableEventOutput>(out, zone);
  });
}
// 0: local time with the zone's offset; 1: --utc.
BENCHMARK(BM_ReadableDataLine)->Arg(0)->Arg(1);

void BM_JsonDataLine(benchmark::State& state) {
  DeliverLines(state, [](std::ostream& out) { return std::make_unique<JsonEventOutput>(out); });
}
BENCHMARK(BM_JsonDataLine);

void BM_CsvDataRow(benchmark::State& state) {
  DeliverLines(state, [](std::ostream& out) { return std::make_unique<CsvEventOutput>(out); });
}
BENCHMARK(BM_CsvDataRow);

}  // namespace
