/*
 * Reduces the arrival times of several lines to one combined rate, and a set of figures to a
 * median with its range. The rate finds its window's edges by binary search, so each line's times
 * must be oldest first.
 */
#include "bench/side_by_side/exchange_rate.h"

#include <algorithm>

double SteadyExchangeRate(const std::vector<FrameTimes>& lines, std::size_t skipped) {
  if (lines.empty()) return 0;
  auto start = FrameTimes::value_type::min();
  auto end = FrameTimes::value_type::max();
  for (const FrameTimes& line : lines) {
    // One frame opens the window and a later one closes a period, so with `skipped` 1 a line needs
    // three.
    if (line.size() < skipped + 2) return 0;
    start = std::max(start, line[skipped]);
    end = std::min(end, line.back());
  }
  if (end <= start) return 0;
  std::size_t frames = 0;
  for (const FrameTimes& line : lines) {
    // Frames after the window's start up to and including its end: each one closes an
    // exchange period that lies inside the window.
    auto first = std::upper_bound(line.begin(), line.end(), start);
    auto last = std::upper_bound(line.begin(), line.end(), end);
    frames += static_cast<std::size_t>(last - first);
  }
  // Frames each 1 ms and a window from 20 to 80 ms: 60 frames over 0.06 s give 1000 per second.
  const double seconds = std::chrono::duration<double>(end - start).count();
  return static_cast<double>(frames) / seconds;
}

Spread SpreadOf(std::vector<double> figures) {
  std::sort(figures.begin(), figures.end());
  const std::size_t middle = figures.size() / 2;
  Spread spread;
  // For 4, 1, 3, 2 `middle` is 2, and sorted entries 1 and 2 average to 2.5.
  spread.Median =
      figures.size() % 2 == 1 ? figures[middle] : (figures[middle - 1] + figures[middle]) / 2;
  spread.Low = figures.front();
  spread.High = figures.back();
  return spread;
}
