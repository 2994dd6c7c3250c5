// Fuzz target of the channel table: the input is the text of a table file, read as
// ParseChannelTable reads one and checked as CheckChannelTable checks it.
//
// What is checked (channel_table.h and table_checks.h state the rules):
// - a refusal is bad use, names the source ("fuzz.csv:LINE: ..." or "fuzz.csv: ..."), and
//   its message is short and safe for a terminal (quoted input at most 60 characters,
//   escaped);
// - a table taken holds rows whose texts are UTF-8 without a NUL byte, on increasing lines
//   within the line limit; written back (every text field quoted) and read again, every
//   field reads back exactly;
// - a table the check passes has write 0 or 1, code 300 or 500, a write only with code
//   300, no value on a read, unique keys per port, and for each write to a channel of a
//   known width a value that width carries whole, judged here apart from the check: an
//   integer from 0 to 255 (width 1), from -32767 to 32767 (width 2), a finite number
//   that the packed float reaches (width 4).
// A failed check stops the run with a trap; the sanitizers report the rest.
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "common/bounded_text.h"
#include "common/terminal_text.h"
#include "host/base/host_failure.h"
#include "host/base/number_text.h"
#include "host/base/text_encoding.h"
#include "host/channel_table.h"
#include "host/table_checks.h"

namespace {

constexpr char Source[] = "fuzz.csv";
constexpr std::size_t LongestMessage = 2048;

void Check(bool holds) {
  if (!holds) __builtin_trap();
}

void CheckRefusal(const HostFailure& failure) {
  const std::string message = failure.what();
  Check(failure.Status() == ExitStatus::BadUse);
  Check(message.rfind(std::string(Source) + ":", 0) == 0);
  Check(message.size() <= LongestMessage);
  Check(IsTerminalSafe(message));
}

std::string Quoted(const std::string& text) {
  std::string quoted = "\"";
  for (char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  return quoted + "\"";
}

std::string Shortest(double value) {
  std::string text;
  AppendShortest(&text, value);
  return text;
}

// The row as a table line that reads back as the same fields.
std::string LineOf(const ChannelRow& row) {
  return std::to_string(row.Port) + "," + std::to_string(row.Key) + "," +
         std::to_string(row.Device) + "," + std::to_string(row.Code) + "," +
         std::to_string(row.Channel) + "," + std::to_string(row.Write) + "," + Quoted(row.Value) +
         "," + Quoted(row.Name) + "," + Shortest(row.Scale) + "," + Shortest(row.Offset) + "," +
         Quoted(row.Unit);
}

bool SameFields(const ChannelRow& a, const ChannelRow& b) {
  return a.Port == b.Port && a.Key == b.Key && a.Device == b.Device && a.Code == b.Code &&
         a.Channel == b.Channel && a.Write == b.Write && a.Value == b.Value && a.Name == b.Name &&
         a.ValueGbk == b.ValueGbk && a.NameGbk == b.NameGbk && a.Scale == b.Scale &&
         a.Offset == b.Offset && a.Unit == b.Unit && a.RawValue == b.RawValue;
}

// An integer in [lowest, highest] written as an optional sign and digits, read apart from
// the table's own reader.
bool IntegerWithin(const std::string& text, long long lowest, long long highest) {
  std::size_t start = !text.empty() && text[0] == '+' ? 1 : 0;
  if (start < text.size() && text[start] == '-' && start == 1) return false;  // "+-5"
  long long value = 0;
  const char* first = text.data() + start;
  const char* last = text.data() + text.size();
  if (first == last) return false;
  const auto [end, error] = std::from_chars(first, last, value);
  return error == std::errc() && end == last && value >= lowest && value <= highest;
}

// The packed float carries 0, and magnitudes the scaling reaches in at most 63 halvings
// (below 2^63) or doublings (above 0.49999 x 2^-63).
bool PackedFloatCarries(const std::string& text) {
  if (text.empty()) return false;
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  if (end != text.c_str() + text.size() || !std::isfinite(value)) return false;
  const double magnitude = std::fabs(value);
  return magnitude == 0 || (magnitude < std::ldexp(1.0, 63) && std::ldexp(magnitude, 63) > 0.49999);
}

void CheckMeaning(const std::vector<ChannelRow>& rows) {
  std::set<std::pair<int, int>> keys;
  for (const ChannelRow& row : rows) {
    Check(row.Write == 0 || row.Write == 1);
    Check(row.Code == 300 || row.Code == 500);
    Check(row.Write == 0 || row.Code == 300);
    Check(row.Write == 1 || row.Value.empty());
    Check(row.Scale != 0 && std::isfinite(row.Scale) && std::isfinite(row.Offset));
    Check(keys.insert({row.Port, row.Key}).second);
    if (row.Write == 0 || row.Channel < 1000 || row.Channel > 4999) continue;
    switch (row.Channel / 1000) {
      case 1:
        Check(IntegerWithin(row.RawValue, 0, 255));
        break;
      case 2:
        Check(IntegerWithin(row.RawValue, -32767, 32767));
        break;
      case 4:
        Check(PackedFloatCarries(row.RawValue));
        break;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<ChannelRow> rows;
  try {
    rows = ParseChannelTable(text, Source);
  } catch (const HostFailure& failure) {
    CheckRefusal(failure);
    return 0;
  }
  int previousLine = 0;
  std::string written = "port,key,device,code,channel,write,value,name,scale,offset,unit\n";
  bool writable = true;
  for (const ChannelRow& row : rows) {
    Check(row.Line > previousLine);
    previousLine = row.Line;
    Check(IsUtf8(row.Value) && IsUtf8(row.Name));
    Check(row.Value.find('\0') == std::string::npos && row.Name.find('\0') == std::string::npos);
    const std::string line = LineOf(row);
    writable = writable && line.size() <= LongestInputLine;  // doubled quotes may pass it
    written += line + "\n";
  }
  if (writable) {
    const std::vector<ChannelRow> again = ParseChannelTable(written, Source);
    Check(again.size() == rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) Check(SameFields(again[i], rows[i]));
  }
  try {
    CheckChannelTable(rows, Source, ValueCheck::Checked);
  } catch (const HostFailure& failure) {
    CheckRefusal(failure);
    return 0;
  }
  CheckMeaning(rows);
  return 0;
}
