#include "host/base/time_text.h"

#include <cmath>
#include <cstdio>
#include <ctime>

namespace {

constexpr char NoTime[] = "(no time)";

// Splits a time stamp into its calendar parts and rounded milliseconds; false for a
// value gmtime cannot show. Rounding may carry into the next second.
bool SplitTime(double secondsSinceEpoch, std::tm* parts, long* milliseconds) {
  if (!std::isfinite(secondsSinceEpoch)) return false;
  double whole = std::floor(secondsSinceEpoch);
  *milliseconds = std::lround((secondsSinceEpoch - whole) * 1000.0);
  if (*milliseconds == 1000) {
    whole += 1;
    *milliseconds = 0;
  }
  std::time_t seconds = static_cast<std::time_t>(whole);
#if defined(_WIN32)
  return gmtime_s(parts, &seconds) == 0;
#else
  return gmtime_r(&seconds, parts) != nullptr;
#endif
}

}  // namespace

double HostTime() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

std::string ReadableTime(double secondsSinceEpoch) {
  std::tm parts{};
  long milliseconds = 0;
  if (!SplitTime(secondsSinceEpoch, &parts, &milliseconds)) return NoTime;
  char buffer[48];
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d:%02d.%03ld", parts.tm_year + 1900,
                parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec,
                milliseconds);
  return buffer;
}

std::string ClockTimeText(double secondsSinceEpoch) {
  std::tm parts{};
  long milliseconds = 0;
  if (!SplitTime(secondsSinceEpoch, &parts, &milliseconds)) return NoTime;
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%02d:%02d:%02d.%03ld", parts.tm_hour, parts.tm_min,
                parts.tm_sec, milliseconds);
  return buffer;
}
