// The module's own work in a poll cycle, without the 1 ms pause after each exchange: this
// program links a Sleep that returns at once in place of the kernel layer's. Caches stay
// warm from cycle to cycle here; a real cycle, coming back from its pause, runs colder.
// - a cycle of one value request (one RD exchange with the thin host);
// - a cycle of 2000 value requests of one device: the difference to the one-request cycle,
//   divided by 1999, is the cost of one request served from the reply cache.
#include <benchmark/benchmark.h>

#include "bench/bench_main.h"
#include "bench/value_cycle.h"
#include "platform/kernel/sleep.h"

// Replaces the kernel layer's Sleep for this program alone (the linker takes no other
// definition from the kernel library once this one is there).
void Sleep(unsigned long) {}

namespace {

constexpr int ManyRequests = 2000;

void BM_CycleWork(benchmark::State& benchState) {
  TimeValueCycles(benchState, static_cast<int>(benchState.range(0)));
}
BENCHMARK(BM_CycleWork)->Arg(1)->Arg(ManyRequests)->UseManualTime()->Unit(benchmark::kMicrosecond);

[[maybe_unused]] const int cachedRequestFigure = AddDerivedFigure(
    {"each request served from the reply cache", "ns", "BM_CycleWork/1", "BM_CycleWork/2000",
     [](double one, double many) { return (many - one) / (ManyRequests - 1); }});

}  // namespace
