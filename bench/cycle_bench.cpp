// Poll-cycle figures, through RunPollCycle with the thin host services:
// - a cycle of one value request: its one RD exchange and the 1 ms pause after it, which
//   is nearly all of it (cycle-work-bench times the module's own work without the pause);
// - the list phase (one port's requests taken out of the lists under the lock) with 10,000
//   and 100,000 requests queued over 100 ports, per queued request: the two stay close
//   when the phase is linear in the list's length.
// Queueing the requests (AppendRead's part) is left out of the figures.
#include <benchmark/benchmark.h>

#include <chrono>

#include "bench/bench_main.h"
#include "bench/thin_host.h"
#include "bench/value_cycle.h"
#include "requests/poll_cycle.h"

namespace {

constexpr int PortCount = 100;

void BM_ValueCycle(benchmark::State& benchState) { TimeValueCycles(benchState, 1); }
BENCHMARK(BM_ValueCycle)->UseManualTime()->Unit(benchmark::kMicrosecond);

// Each round takes one port's requests and queues them again, so the list keeps its
// length; only the taking is timed (by the benchmark's own clock).
void BM_ListPhase(benchmark::State& benchState) {
  BenchSchedulingState owner;
  SchedulingState& state = owner.Get();
  const int queued = static_cast<int>(benchState.range(0));
  for (int index = 0; index < queued; ++index) {
    state.ValueList.Add(thin_host::ValueRequest(index % PortCount, index, 1005));
  }
  using Clock = std::chrono::steady_clock;
  int port = 0;
  for (auto _ : benchState) {
    RequestList valueBatch;
    RequestList parameterBatch;
    const Clock::time_point start = Clock::now();
    EnterCriticalSection(&state.DriverLock);
    TakeRequestsOfPort(state, port, valueBatch, parameterBatch);
    LeaveCriticalSection(&state.DriverLock);
    benchState.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    for (int index = 0; index < valueBatch.GetSize(); ++index) {
      state.ValueList.Add(valueBatch.GetAt(index));
    }
    port = (port + 1) % PortCount;
  }
  benchState.counters["per_queued"] =
      benchmark::Counter(static_cast<double>(queued) * static_cast<double>(benchState.iterations()),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ListPhase)->Arg(10000)->Arg(100000)->UseManualTime()->Unit(benchmark::kMicrosecond);

[[maybe_unused]] const int listPhaseFigure =
    AddDerivedFigure({"list phase per queued request, 100,000 against 10,000", "x",
                      "BM_ListPhase/10000", "BM_ListPhase/100000",
                      [](double small, double large) { return (large / 1e5) / (small / 1e4); }});

}  // namespace
