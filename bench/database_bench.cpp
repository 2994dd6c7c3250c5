// pollhost --db: what a batch of cycles costs to commit, as the database's writer thread
// commits it (SampleDatabase::WriteCycles): cycles of 60 values (and one failure) each,
// 1, 16 and 1666 of them (about 100,000 values, a full batch) per transaction. Items are
// values, so the rate is the values per second the file takes. The file lives in the
// system's temporary directory and grows as the benchmark runs, as a long run's
// database does.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "bench/bench_main.h"
#include "host/outputs/database/sample_database.h"

namespace {

constexpr int ValuesPerCycle = 60;

std::string FreshPath() {
  std::string path = (std::filesystem::temp_directory_path() /
                      ("pollhost-database-bench-" + std::to_string(getpid()) + ".db"))
                         .string();
  for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(path + suffix);
  return path;
}

void BM_BatchCommitted(benchmark::State& state) {
  const int cycles = static_cast<int>(state.range(0));
  const std::string path = FreshPath();
  RunDescription run;
  for (int key = 1; key <= ValuesPerCycle; ++key)
    run.Channels.push_back({1, key, "T", 1, 500, 1004 + key});
  auto database = SampleDatabase::OpenForRun(path, run);
  std::vector<CycleRecords> batch(static_cast<std::size_t>(cycles));
  int cycle = 0;
  for (auto _ : state) {
    for (CycleRecords& records : batch) {
      ++cycle;
      records.Samples.clear();
      records.Failures.clear();
      for (int key = 1; key <= ValuesPerCycle; ++key) {
        records.Samples.push_back(
            SampleRecord{1, key, cycle + key * 1e-6, {1, 500, 1004 + key, cycle * 0.5 + key}});
      }
      records.Failures.push_back(FailureRecord{1, 3, cycle + 0.5, "device out of range"});
    }
    database->WriteCycles(batch);
  }
  state.SetItemsProcessed(state.iterations() * cycles * ValuesPerCycle);
  database.reset();
  for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(path + suffix);
}
BENCHMARK(BM_BatchCommitted)->Arg(1)->Arg(16)->Arg(1666)->Unit(benchmark::kMicrosecond);

}  // namespace
