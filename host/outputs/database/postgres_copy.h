// The rows a batch sends to PostgreSQL, in COPY's binary form (COPY ... FROM STDIN WITH
// (FORMAT binary)), so that no value goes through text and back:
//   header   "PGCOPY\n\377\r\n\0", flags (int32 0), extension length (int32 0)
//   a row    field count (int16), then per field its length (int32; -1 for NULL) and
//            its bytes: integer 4, bigint 8, double precision 8 (IEEE 754), timestamptz
//            8 (microseconds since 2000-01-01 00:00 UTC), text its UTF-8 bytes
//   trailer  int16 -1
// every number in network byte order (big-endian). A value that is not a number is NULL,
// as in the SQLite file; times are rounded to the microsecond, PostgreSQL's resolution.
#pragma once

#include <cstdint>
#include <string>

#include "host/outputs/database/cycle_records.h"

// Microseconds since 2000-01-01 00:00 UTC of `seconds` since the Unix epoch.
std::int64_t PostgresMicroseconds(double seconds);

void AppendCopyHeader(std::string* data);
void AppendCopyTrailer(std::string* data);
// One row of samples (run, port, key, time, value, device, code, channel, raw).
void AppendSampleRow(std::string* data, long long run, const SampleRecord& sample);
// One row of failures (run, port, key, time, text, meaning).
void AppendFailureRow(std::string* data, long long run, const FailureRecord& failure);
// One row of port_events (run, port, time, status, reason, offline_seconds).
void AppendPortEventRow(std::string* data, long long run, const PortChange& change);
