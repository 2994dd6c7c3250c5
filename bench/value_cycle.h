// The poll cycles that the cycle benchmarks time: a SchedulingState of their own with the
// thin host's RD reply, and a benchmark body that queues `requests` value requests of
// device 1 and runs one RunPollCycle per iteration.
//
// Only RunPollCycle is timed, by the benchmark's own clock (register it with
// UseManualTime): pausing the benchmark's timers around the queueing would cost more than
// a cycle without its pause takes. The CPU column still counts the queueing.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>

#include "bench/bench_main.h"
#include "bench/thin_host.h"
#include "requests/poll_cycle.h"

class BenchSchedulingState {
 public:
  BenchSchedulingState() {
    thin_host::SetReply(thin_host::DeviceOneReply());
    InitializeCriticalSection(&state_.DriverLock);
  }
  ~BenchSchedulingState() {
    state_.ValueList.SetSize(0);
    DeleteCriticalSection(&state_.DriverLock);
  }
  BenchSchedulingState(const BenchSchedulingState&) = delete;
  BenchSchedulingState& operator=(const BenchSchedulingState&) = delete;

  SchedulingState& Get() { return state_; }

 private:
  SchedulingState state_;
};

inline void TimeValueCycles(benchmark::State& benchState, int requests) {
  BenchSchedulingState owner;
  SchedulingState& state = owner.Get();
  using Clock = std::chrono::steady_clock;
  for (auto _ : benchState) {
    for (int index = 0; index < requests; ++index) {
      state.ValueList.Add(thin_host::ValueRequest(7, index, 1005 + index % 8));
    }
    const Clock::time_point start = Clock::now();
    KeepValue(RunPollCycle(thin_host::Services, state, 7));
    benchState.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
  }
  if (thin_host::Failures() != 0) benchState.SkipWithError("requests failed");
}
