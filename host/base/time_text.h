// The host's clock and the ways it shows a time.
//
// Readable lines (the readable output, the frame trace, a dump) show the local time with
// the zone's offset from UTC, or UTC itself when asked (--utc), to the millisecond:
//     2026-11-01 13:00:00.250+01:00
// CSV rows carry UTC in ISO 8601 (2026-11-01T12:00:00.250Z) beside the seconds since the
// epoch. The local zone is the process's (TZ, else the system's).
#pragma once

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
