// A small harness for benchmark programs: runs a body repeatedly until a time budget is
// spent and prints the cost per operation. Benchmarks print figures; they pass or fail
// nothing.
#pragma once

#include <chrono>
#include <cstdio>

// Runs body(iterations) with growing iteration counts until one run takes at least
// `budgetSeconds`, then prints "<label>: <ns per op> ns/op (<ops per s> ops/s)" and returns
// the nanoseconds per operation.
template <class Body>
double MeasureNanosecondsPerOperation(const char* label, Body body, double budgetSeconds = 0.5) {
  using Clock = std::chrono::steady_clock;
  long iterations = 1;
  for (;;) {
    const auto start = Clock::now();
    body(iterations);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (seconds >= budgetSeconds || iterations >= (1LL << 40)) {
      const double nanoseconds = seconds * 1e9 / static_cast<double>(iterations);
      std::printf("%-56s %12.1f ns/op %14.0f ops/s\n", label, nanoseconds, 1e9 / nanoseconds);
      return nanoseconds;
    }
    iterations = seconds > 0.01 ? static_cast<long>(iterations * (budgetSeconds / seconds) * 1.2)
                                : iterations * 10;
  }
}

// Keeps the optimiser from dropping a computed value.
template <class T>
inline void KeepValue(const T& value) {
  asm volatile("" : : "g"(&value) : "memory");
}
