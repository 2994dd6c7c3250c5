// What the benchmark programs share beyond Google Benchmark itself: figures derived from
// two benchmarks of one program, printed after the table.
//
// Run with --benchmark_repetitions=N (./dev bench does), the table shows each benchmark's
// mean, median, standard deviation and coefficient of variation over the N runs; a derived
// figure pairs the two benchmarks' i-th runs, so its median and range come from N values
// measured side by side in time.
#pragma once

#include <string>

// A figure computed from the time per iteration (in ns) of two benchmarks, each named by
// its function and arguments (for example "BM_ListPhase/10000").
struct DerivedFigure {
  std::string label;
  std::string unit;
  std::string first;
  std::string second;
  double (*combine)(double firstNanoseconds, double secondNanoseconds);
};

// Registers a figure; returns a value so that a namespace-scope variable can register it.
int AddDerivedFigure(const DerivedFigure& figure);

// Keeps the optimiser from dropping a computed value (benchmark::DoNotOptimize takes no
// const reference to a class type in every version).
template <class T>
inline void KeepValue(const T& value) {
  asm volatile("" : : "g"(&value) : "memory");
}
