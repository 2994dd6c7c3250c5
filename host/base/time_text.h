// The host's clock and the ways it shows a time.
//
// Readable lines (the readable output, the frame trace, a dump) show the local time with
// the zone's offset from UTC, or UTC itself when asked (--utc), to the millisecond:
//     2026-11-01 13:00:00.250+01:00
// CSV rows carry UTC in ISO 8601 (2026-11-01T12:00:00.250Z) beside the seconds since the
// epoch. The local zone is the process's (TZ, else the system's).
#pragma once

#include <cstddef>
#include <string>

enum class ShownZone { Local, Utc };

// Seconds since the Unix epoch (UTC), with the clock's fraction: what GetTime answers
// and what the outputs and the trace stamp events with.
double HostTime();

// "2026-11-01 13:00:00.250+01:00" for a time stamp in seconds since the Unix epoch;
// "(no time)" for a value that is no time.
std::string ReadableTime(double secondsSinceEpoch, ShownZone zone);

// "2026-11-01T12:00:00.250Z"; "" for a value that is no time.
std::string IsoUtcTime(double secondsSinceEpoch);

// The time texts of a run of time stamps, which come mostly many to a second: the text
// down to the second and the zone's offset are made once per second and kept, and only
// the milliseconds are written for each time stamp. The texts are ReadableTime's (or
// IsoUtcTime's), byte for byte. The local zone is read when a second's text is made, so
// a change of TZ shows from the next second on. One thread at a time.
class TimeStampText {
 public:
  static TimeStampText Readable(ShownZone zone) {
    return TimeStampText(zone == ShownZone::Utc ? Form::ReadableUtc : Form::ReadableLocal);
  }
  static TimeStampText IsoUtc() { return TimeStampText(Form::IsoUtc); }

  // The most that Write writes.
  static constexpr std::size_t MostLength = 64;
  // Writes the text of `secondsSinceEpoch` from `out` on and returns its end.
  char* Write(char* out, double secondsSinceEpoch);
  // Appends the text of `secondsSinceEpoch` to `out`.
  void Append(std::string* out, double secondsSinceEpoch);

 private:
  enum class Form { ReadableLocal, ReadableUtc, IsoUtc };
  explicit TimeStampText(Form form) : form_(form) {}
  // Makes the text of the second `whole` in text_, with "000" for the milliseconds, unless
  // it is there already; false for a second the calendar cannot show.
  bool HoldSecondText(double whole);
  bool MakeSecondText(double whole);

  Form form_;
  bool haveSecond_ = false;
  double second_ = 0;  // the whole second whose text is kept
  char text_[MostLength] = {};
  std::size_t length_ = 0;
  std::size_t millisecondsAt_ = 0;  // where the three digits of the milliseconds go
};
