/*
 * Builds PostgreSQL's binary COPY data by appending bytes to a string that the caller owns.
 * Numbers go through AppendBigEndian; the typed helpers put a field's length before its bytes, and
 * the row functions call them in the column order of their COPY statement. The caller must append
 * the header first, then rows, then the trailer, and a row's FieldCount must equal the number of
 * fields that follow it.
 */
#include "host/outputs/database/postgres_copy.h"

#include <cmath>
#include <cstring>

namespace {

// Seconds from the Unix epoch to PostgreSQL's, 2000-01-01 00:00 UTC.
constexpr double PostgresEpochSeconds = 946684800.0;

// Shifts from the highest byte down, so the host's own byte order does not matter: 300 in 4 bytes
// gives 00 00 01 2C.
void AppendBigEndian(std::string* data, std::uint64_t value, int bytes) {
  for (int shift = (bytes - 1) * 8; shift >= 0; shift -= 8)
    data->push_back(static_cast<char>((value >> shift) & 0xFF));
}

void FieldCount(std::string* data, int count) {
  AppendBigEndian(data, static_cast<std::uint16_t>(count), 2);
}

// The length -1 is the whole field: no bytes may follow it.
void Null(std::string* data) { AppendBigEndian(data, 0xFFFFFFFFu, 4); }

void Integer(std::string* data, int value) {
  AppendBigEndian(data, 4, 4);
  AppendBigEndian(data, static_cast<std::uint32_t>(value), 4);
}

void BigInteger(std::string* data, long long value) {
  AppendBigEndian(data, 8, 4);
  AppendBigEndian(data, static_cast<std::uint64_t>(value), 8);
}

void Double(std::string* data, double value) {
  std::uint64_t bits = 0;
  // Copies the bit pattern without converting the number, so 1.5 goes out as 3F F8 and six zero
  // bytes.
  std::memcpy(&bits, &value, sizeof bits);
  AppendBigEndian(data, 8, 4);
  AppendBigEndian(data, bits, 8);
}

void Time(std::string* data, double seconds) {
  AppendBigEndian(data, 8, 4);
  AppendBigEndian(data, static_cast<std::uint64_t>(PostgresMicroseconds(seconds)), 8);
}

void Text(std::string* data, const std::string& text) {
  AppendBigEndian(data, static_cast<std::uint32_t>(text.size()), 4);
  data->append(text);
}

}  // namespace

std::int64_t PostgresMicroseconds(double seconds) {
  // Rounds to the nearest microsecond: 946684801.5 gives 1500000, and times before 2000 come out
  // negative.
  return std::llround((seconds - PostgresEpochSeconds) * 1e6);
}

void AppendCopyHeader(std::string* data) {
  static const char Signature[] = "PGCOPY\n\377\r\n";
  data->append(Signature, sizeof Signature);  // with its closing NUL byte, part of it
  AppendBigEndian(data, 0, 4);
  AppendBigEndian(data, 0, 4);
}

void AppendCopyTrailer(std::string* data) { AppendBigEndian(data, 0xFFFF, 2); }

void AppendSampleRow(std::string* data, long long run, const SampleRecord& sample) {
  FieldCount(data, 9);
  BigInteger(data, run);
  Integer(data, sample.Port);
  Integer(data, sample.Key);
  Time(data, sample.Time);
  if (std::isnan(sample.Value.Value)) {
    Null(data);
  } else {
    Double(data, sample.Value.Value);
  }
  Integer(data, sample.Value.DeviceNumber);
  Integer(data, sample.Value.RequestCode);
  Integer(data, sample.Value.ChannelNumber);
  const double raw = sample.Value.RawValue();
  if (std::isnan(raw)) {
    Null(data);
  } else {
    Double(data, raw);
  }
}

void AppendFailureRow(std::string* data, long long run, const FailureRecord& failure) {
  FieldCount(data, 6);
  BigInteger(data, run);
  Integer(data, failure.Port);
  if (failure.Key) {
    Integer(data, *failure.Key);
  } else {
    Null(data);
  }
  Time(data, failure.Time);
  Text(data, failure.Utf8Text);
  Text(data, failure.Meaning);
}

void AppendPortEventRow(std::string* data, long long run, const PortChange& change) {
  // Any status but Lost is written as "back". Each branch below writes one value and one NULL, so
  // the row has its six fields either way.
  const bool lost = change.Status == PortStatus::Lost;
  FieldCount(data, 6);
  BigInteger(data, run);
  Integer(data, change.Port);
  Time(data, change.Time);
  Text(data, lost ? "lost" : "back");
  if (lost) {
    Text(data, change.Reason);
    Null(data);
  } else {
    Null(data);
    Double(data, change.OfflineSeconds);
  }
}
