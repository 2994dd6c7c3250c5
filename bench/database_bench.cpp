// pollhost --db: what one cycle of a port costs to keep, as DatabaseOutput writes it: the
// cycle's values (and one failure) held, then written in one transaction when the cycle
// ends. A cycle of the module takes a millisecond or more per exchange; the figures show
// how much of that the database adds. The file lives in the system's temporary directory
// and grows as the benchmark runs, as a long run's database does.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "bench/bench_main.h"
#include "host/outputs/database/database_output.h"

namespace {

// "设备号超界。通道名 = T1" as the module sends it (GBK).
const std::string DeviceFailureGbk =
    "\xC9\xE8\xB1\xB8\xBA\xC5\xB3\xAC\xBD\xE7\xA1\xA3\xCD\xA8\xB5\xC0\xC3\xFB = T1";

std::string FreshPath() {
  std::string path = (std::filesystem::temp_directory_path() /
                      ("pollhost-database-bench-" + std::to_string(getpid()) + ".db"))
                         .string();
  for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(path + suffix);
  return path;
}

void BM_CycleKept(benchmark::State& state) {
  const int values = static_cast<int>(state.range(0));
  const std::string path = FreshPath();
  RunDescription run;
  for (int key = 1; key <= values; ++key) run.Channels.push_back({1, key, "T", 1, 500, 2006});
  auto output = DatabaseOutput::Open(path, run);
  DeliveredData data;
  data.Values = {{1, 500, 2006, 0}};
  EventRequest request;
  request.Known = true;
  request.Port = 1;
  int cycle = 0;
  for (auto _ : state) {
    ++cycle;
    for (int key = 1; key <= values; ++key) {
      request.Key = data.ChannelKey = key;
      data.Time = cycle + key * 1e-6;
      data.Values[0].Value = cycle * 0.5 + key;
      output->Data(request, data);
    }
    output->Failure(request, cycle, DeviceFailureGbk);
    output->CycleEnded(1, cycle, 1);
  }
  output->Finish();
  state.SetItemsProcessed(state.iterations() * values);
  for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(path + suffix);
}
BENCHMARK(BM_CycleKept)->Arg(1)->Arg(10)->Arg(100)->Unit(benchmark::kMicrosecond);

}  // namespace
