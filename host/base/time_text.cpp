#include "host/base/time_text.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

constexpr char NoTime[] = "(no time)";

// Splits a time stamp into its whole second and rounded milliseconds; false for a value
// the calendar cannot show. Rounding may carry into the next second.
bool SplitMilliseconds(double secondsSinceEpoch, double* whole, int* milliseconds) {
  if (!std::isfinite(secondsSinceEpoch)) return false;
  *whole = std::floor(secondsSinceEpoch);
  long rounded = std::lround((secondsSinceEpoch - *whole) * 1000.0);
  if (rounded == 1000) {
    *whole += 1;
    rounded = 0;
  }
  *milliseconds = static_cast<int>(rounded);
  return *whole > -1e15 && *whole < 1e15;  // beyond any calendar year
}

// The calendar parts of a whole second in UTC or the local zone; false for a second
// the calendar cannot show.
bool CalendarParts(double whole, bool utc, std::tm* parts) {
  std::time_t seconds = static_cast<std::time_t>(whole);
#if defined(_WIN32)
  // Its C library refuses times before 1970: they are shown as no time.
  if (utc) return gmtime_s(parts, &seconds) == 0;
  return localtime_s(parts, &seconds) == 0;
#else
  if (utc) return gmtime_r(&seconds, parts) != nullptr;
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
  std::string text;
  TimeStampText::Readable(zone).Append(&text, secondsSinceEpoch);
  return text;
}

std::string IsoUtcTime(double secondsSinceEpoch) {
  std::string text;
  TimeStampText::IsoUtc().Append(&text, secondsSinceEpoch);
  return text;
}

bool TimeStampText::HoldSecondText(double whole) {
  if (haveSecond_ && whole == second_) return true;
  haveSecond_ = MakeSecondText(whole);
  second_ = whole;
  return haveSecond_;
}

bool TimeStampText::MakeSecondText(double whole) {
  std::tm parts{};
  if (!CalendarParts(whole, form_ != Form::ReadableLocal, &parts)) return false;
  const bool iso = form_ == Form::IsoUtc;
  int length = std::snprintf(text_, sizeof text_, iso ? "%04d-%02d-%02dT%02d:%02d:%02d."
                                                      : "%04d-%02d-%02d %02d:%02d:%02d.",
                             parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday,
                             parts.tm_hour, parts.tm_min, parts.tm_sec);
  if (length < 0 || static_cast<std::size_t>(length) + 12 > sizeof text_) return false;
  millisecondsAt_ = static_cast<std::size_t>(length);
  std::memcpy(text_ + length, "000", 3);
  length += 3;
  if (iso) {
    text_[length++] = 'Z';
  } else {
    const long offset = form_ == Form::ReadableUtc ? 0 : ZoneOffsetSeconds(parts);
    const long offsetMinutes = std::labs(offset) / 60;
    length += std::snprintf(text_ + length, sizeof text_ - length, "%c%02ld:%02ld",
                            offset < 0 ? '-' : '+', offsetMinutes / 60, offsetMinutes % 60);
  }
  length_ = static_cast<std::size_t>(length);
  return true;
}

char* TimeStampText::Write(char* out, double secondsSinceEpoch) {
  double whole = 0;
  int milliseconds = 0;
  if (!SplitMilliseconds(secondsSinceEpoch, &whole, &milliseconds) || !HoldSecondText(whole)) {
    if (form_ == Form::IsoUtc) return out;
    std::memcpy(out, NoTime, sizeof NoTime - 1);
    return out + sizeof NoTime - 1;
  }
  std::memcpy(out, text_, length_);
  char* digits = out + millisecondsAt_;
  digits[0] = static_cast<char>('0' + milliseconds / 100);
  digits[1] = static_cast<char>('0' + milliseconds / 10 % 10);
  digits[2] = static_cast<char>('0' + milliseconds % 10);
  return out + length_;
}

void TimeStampText::Append(std::string* out, double secondsSinceEpoch) {
  char text[MostLength];
  out->append(text, static_cast<std::size_t>(Write(text, secondsSinceEpoch) - text));
}
