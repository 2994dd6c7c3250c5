// The host's clock and the two ways it shows a time, both in UTC with milliseconds.
#pragma once

#include <string>

// Seconds since the Unix epoch (UTC), with the clock's fraction: what GetTime answers
// and what the outputs and the trace stamp events with.
double HostTime();

// "2026-11-01 12:00:00.250": a time stamp in seconds since the Unix epoch, as the
// readable output shows it; "(no time)" for a value that is no time.
std::string ReadableTime(double secondsSinceEpoch);

// "12:00:00.250": the time of day alone, as the frame trace shows it.
std::string ClockTimeText(double secondsSinceEpoch);
