// What the side-by-side benchmark makes of the frame times its responders noted.
//
// The rate of a run is taken over the window in which every line was polling steadily:
// from the latest first counted frame among the lines (each line's first `skipped`
// frames, its first cycle, are left out as the start-up of the program) to the earliest
// last frame; the frames inside that window, over all lines, divided by its length. So a
// line that starts late or ends early does not stretch the window, and the figure of
// many lines at once is their aggregate exchanges per second.
#pragma once

#include <chrono>
#include <cstddef>
#include <vector>

using FrameTimes = std::vector<std::chrono::steady_clock::time_point>;

// Exchanges per second, or 0 when the window is empty (a line with too few frames).
double SteadyExchangeRate(const std::vector<FrameTimes>& lines, std::size_t skipped);

// The median of several runs' figures and the range they spread over.
struct Spread {
  double Median = 0;
  double Low = 0;
  double High = 0;
};
// REQUIRES: `figures` is not empty.
Spread SpreadOf(std::vector<double> figures);
