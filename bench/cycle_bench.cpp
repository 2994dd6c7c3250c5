// Poll-cycle figures, through RunPollCycle with the thin host services:
// - a cycle of one value request (its one RD exchange and the 1 ms pause after it);
// - a cycle of 2000 value requests of one device: the difference to the one-request cycle,
//   divided by 1999, is the cost of one request served from the reply cache;
// - the list phase (one port's requests taken out of the lists under the lock) with 10,000
//   and 100,000 requests queued over 100 ports, per queued request: the two stay close
//   when the phase is linear in the list's length.
// Queueing the requests (AppendRead's part) is left out of the cycle figures.
#include <benchmark/benchmark.h>

#include "bench/bench_main.h"
#include "bench/thin_host.h"
#include "requests/poll_cycle.h"

namespace {

constexpr int ManyRequests = 2000;
constexpr int PortCount = 100;

class CycleState {
 public:
  CycleState() {
    thin_host::SetReply(thin_host::DeviceOneReply());
    InitializeCriticalSection(&state_.DriverLock);
  }
  ~CycleState() {
    state_.ValueList.SetSize(0);
    DeleteCriticalSection(&state_.DriverLock);
  }
  SchedulingState& Get() { return state_; }

 private:
  SchedulingState state_;
};

void BM_ValueCycle(benchmark::State& benchState) {
  CycleState cycle;
  SchedulingState& state = cycle.Get();
  const int requests = static_cast<int>(benchState.range(0));
  for (auto _ : benchState) {
    benchState.PauseTiming();
    for (int index = 0; index < requests; ++index) {
      state.ValueList.Add(thin_host::ValueRequest(7, index, 1005 + index % 8));
    }
    benchState.ResumeTiming();
    KeepValue(RunPollCycle(thin_host::Services, state, 7));
  }
  if (thin_host::Failures() != 0) benchState.SkipWithError("requests failed");
}
BENCHMARK(BM_ValueCycle)->Arg(1)->Arg(ManyRequests)->Unit(benchmark::kMicrosecond);

// Each round takes one port's requests and queues them again, so the list keeps its length.
void BM_ListPhase(benchmark::State& benchState) {
  CycleState cycle;
  SchedulingState& state = cycle.Get();
  const int queued = static_cast<int>(benchState.range(0));
  for (int index = 0; index < queued; ++index) {
    state.ValueList.Add(thin_host::ValueRequest(index % PortCount, index, 1005));
  }
  int port = 0;
  for (auto _ : benchState) {
    RequestList valueBatch;
    RequestList parameterBatch;
    EnterCriticalSection(&state.DriverLock);
    TakeRequestsOfPort(state, port, valueBatch, parameterBatch);
    LeaveCriticalSection(&state.DriverLock);
    benchState.PauseTiming();
    for (int index = 0; index < valueBatch.GetSize(); ++index) {
      state.ValueList.Add(valueBatch.GetAt(index));
    }
    port = (port + 1) % PortCount;
    benchState.ResumeTiming();
  }
  benchState.counters["per_queued"] =
      benchmark::Counter(static_cast<double>(queued) * static_cast<double>(benchState.iterations()),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ListPhase)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

[[maybe_unused]] const int cachedRequestFigure = AddDerivedFigure(
    {"each request served from the reply cache", "ns", "BM_ValueCycle/1", "BM_ValueCycle/2000",
     [](double one, double many) { return (many - one) / (ManyRequests - 1); }});
[[maybe_unused]] const int listPhaseFigure =
    AddDerivedFigure({"list phase per queued request, 100,000 against 10,000", "x",
                      "BM_ListPhase/10000", "BM_ListPhase/100000",
                      [](double small, double large) { return (large / 1e5) / (small / 1e4); }});

}  // namespace
