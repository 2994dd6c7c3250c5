// The main of every benchmark program: Google Benchmark's own, with a console reporter
// that shows only the aggregates when runs are repeated and then prints the derived
// figures as median and range over the paired repetitions.
#include "bench/bench_main.h"

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <vector>

namespace {

// Figures are kept in a function-local list, built on the first call, so namespace-scope
// initialisers of other source files can register them whatever the initialisation order. main
// hands its reporter to the library, which passes it finished runs; the reporter stores their
// nanoseconds per iteration under the benchmark's name. Only after all runs are the registered
// figures looked up by those names, combined pair by pair and printed. A figure whose two names
// were not both measured, as when a filter leaves one out, is skipped without a message.
std::vector<DerivedFigure>& Figures() {
  static std::vector<DerivedFigure> figures;
  return figures;
}

// A benchmark's name with its arguments, without what the table adds (repetitions, manual
// time, aggregate).
std::string NameOf(const benchmark::BenchmarkReporter::Run& run) {
  if (run.run_name.args.empty()) return run.run_name.function_name;
  return run.run_name.function_name + "/" + run.run_name.args;
}

class AggregatingReporter : public benchmark::ConsoleReporter {
 public:
  AggregatingReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    std::vector<Run> shown;
    for (const Run& run : runs) {
      // Aggregate rows stay out of the samples, since a mean or median would otherwise count as
      // one more repetition; the iteration check keeps the division below from dividing by zero.
      if (run.run_type == Run::RT_Iteration && !run.error_occurred && run.iterations > 0) {
        // The accumulated time is in seconds over all iterations: 0.002 s over 1000 iterations is
        // stored as 2000 ns.
        nanoseconds_[NameOf(run)].push_back(run.real_accumulated_time * 1e9 /
                                            static_cast<double>(run.iterations));
      }
      if (run.repetitions <= 1 || run.run_type == Run::RT_Aggregate) shown.push_back(run);
    }
    if (!shown.empty()) ConsoleReporter::ReportRuns(shown);
  }

  void PrintDerivedFigures() const {
    bool headed = false;
    for (const DerivedFigure& figure : Figures()) {
      const auto first = nanoseconds_.find(figure.first);
      const auto second = nanoseconds_.find(figure.second);
      if (first == nanoseconds_.end() || second == nanoseconds_.end()) continue;
      const size_t pairs = std::min(first->second.size(), second->second.size());
      if (pairs == 0) continue;
      std::vector<double> values;
      for (size_t index = 0; index < pairs; ++index) {
        values.push_back(figure.combine(first->second[index], second->second[index]));
      }
      std::sort(values.begin(), values.end());
      // With sorted values 1, 2, 4, 10 the median is (2 + 4) / 2 = 3; with five values it is the
      // one at index 2.
      const double median =
          pairs % 2 == 1 ? values[pairs / 2] : (values[pairs / 2 - 1] + values[pairs / 2]) / 2;
      if (!headed) {
        std::printf("\nDerived figures (median, range over %zu paired runs)\n", pairs);
        headed = true;
      }
      std::printf("%-58s %10.3g %-4s (%.3g .. %.3g)\n", figure.label.c_str(), median,
                  figure.unit.c_str(), values.front(), values.back());
    }
  }

 private:
  std::map<std::string, std::vector<double>> nanoseconds_;
};

}  // namespace

int AddDerivedFigure(const DerivedFigure& figure) {
  Figures().push_back(figure);
  return static_cast<int>(Figures().size());
}

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  AggregatingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintDerivedFigures();
  std::fflush(stdout);
  benchmark::Shutdown();
  return 0;
}
