#include "host/base/time_text.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

constexpr char NoTime[] = "(no time)";

// Splits a time stamp into its calendar parts in `zone` and rounded milliseconds; false
// for a value the calendar cannot show. Rounding may carry into the next second.
bool SplitTime(double secondsSinceEpoch, ShownZone zone, std::tm* parts, long* milliseconds) {
  if (!std::isfinite(secondsSinceEpoch)) return false;
  double whole = std::floor(secondsSinceEpoch);
  *milliseconds = std::lround((secondsSinceEpoch - whole) * 1000.0);
  if (*milliseconds == 1000) {
    whole += 1;
    *milliseconds = 0;
  }
  if (!(whole > -1e15 && whole < 1e15)) return false;  // beyond any calendar year
  std::time_t seconds = static_cast<std::time_t>(whole);
#if defined(_WIN32)
  // Its C library refuses times before 1970: they are shown as no time.
  if (zone == ShownZone::Utc) return gmtime_s(parts, &seconds) == 0;
  return localtime_s(parts, &seconds) == 0;
#else
  if (zone == ShownZone::Utc) return gmtime_r(&seconds, parts) != nullptr;
  return localtime_r(&seconds, parts) != nullptr;
#endif
}

// The offset of the zone's time from UTC at the moment that `local` shows, daylight
// saving included. Windows' C library has no tm_gmtoff: the wall-clock time read as UTC,
// less the moment it stands for.
long ZoneOffsetSeconds(const std::tm& local) {
#if defined(_WIN32)
  std::tm wallClock = local;
  std::tm moment = local;
  return static_cast<long>(_mkgmtime(&wallClock) - std::mktime(&moment));
#else
  return local.tm_gmtoff;
#endif
}

}  // namespace

double HostTime() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

std::string ReadableTime(double secondsSinceEpoch, ShownZone zone) {
  std::tm parts{};
  long milliseconds = 0;
  if (!SplitTime(secondsSinceEpoch, zone, &parts, &milliseconds)) return NoTime;
  const long offset = zone == ShownZone::Utc ? 0 : ZoneOffsetSeconds(parts);
  const long offsetMinutes = std::labs(offset) / 60;
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d:%02d.%03ld%c%02ld:%02ld",
                parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min,
                parts.tm_sec, milliseconds, offset < 0 ? '-' : '+', offsetMinutes / 60,
                offsetMinutes % 60);
  return buffer;
}

std::string IsoUtcTime(double secondsSinceEpoch) {
  std::tm parts{};
  long milliseconds = 0;
  if (!SplitTime(secondsSinceEpoch, ShownZone::Utc, &parts, &milliseconds)) return "";
  char buffer[48];
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d.%03ldZ", parts.tm_year + 1900,
                parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec,
                milliseconds);
  return buffer;
}
