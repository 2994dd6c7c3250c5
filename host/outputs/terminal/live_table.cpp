/*
 * Keeps one row of figures per pair of port and key, and turns the rows into text lines for a
 * terminal of a given size. Value, Failure and Note find their row through RowOf, which adds one
 * when the pair is new; Lines later reads the rows and has RowLine format those that fit. The
 * title line and the rows are built separately from the same width constants and the same two
 * measured widths, so a column changed in one has to be changed in the other as well.
 */
#include "host/outputs/terminal/live_table.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "host/outputs/terminal/readable_output.h"
#include "host/outputs/terminal/screen_text.h"

namespace {

constexpr int PortWidth = 5;
constexpr int KeyWidth = 6;
constexpr int LeastNameWidth = 4;
constexpr int MostNameWidth = 24;
constexpr int NumberWidth = 13;  // "-1.234568e+38"
constexpr int AgeWidth = 5;
constexpr int FailuresWidth = 9;
constexpr int MostUnitWidth = 8;

// U+2581 LOWER ONE EIGHTH BLOCK up to U+2588 FULL BLOCK.
const char* const Bars[] = {u8"▁", u8"▂", u8"▃", u8"▄", u8"▅", u8"▆", u8"▇", u8"█"};

std::string Right(const std::string& text, int width) {
  return FitToWidth(text, width, ColumnAlign::Right);
}

std::string Left(const std::string& text, int width) { return FitToWidth(text, width); }

// For an empty or all-blank line find_last_not_of gives npos, and npos + 1 wraps round to 0, so
// the whole line is erased.
std::string WithoutTrailingBlanks(std::string line) {
  line.erase(line.find_last_not_of(' ') + 1);
  return line;
}

// Fractions are cut off and a negative time counts as 0. 3725 gives 3725 / 3600 = 1, 3725 / 60 %
// 60 = 2 and 3725 % 60 = 5, so "01:02:05"; hours are not wrapped at 24.
std::string ClockText(double seconds) {
  long long whole = seconds > 0 ? static_cast<long long>(seconds) : 0;
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%02lld:%02lld:%02lld", whole / 3600, whole / 60 % 60,
                whole % 60);
  return buffer;
}

}  // namespace

std::string Sparkline(const std::deque<double>& values) {
  // Start values that any finite value replaces. With no finite value they stay as they are, but
  // then the second loop writes only blanks and never divides by their difference.
  double lowest = INFINITY;
  double highest = -INFINITY;
  for (double value : values) {
    if (!std::isfinite(value)) continue;
    lowest = std::min(lowest, value);
    highest = std::max(highest, value);
  }
  std::string line;
  for (double value : values) {
    if (!std::isfinite(value)) {
      // A blank, not nothing, so that each value keeps its column.
      line += ' ';
    } else if (highest == lowest) {
      line += Bars[3];
    } else {
      // For -300, 300, 0 the last value gives 300 / 600 * 7 = 3.5, rounded away from zero to 4,
      // the fifth bar.
      int level = static_cast<int>(std::lround((value - lowest) / (highest - lowest) * 7));
      line += Bars[std::clamp(level, 0, 7)];
    }
  }
  return line;
}

// From ten seconds on the age is cut, not rounded: 12.7 is "12s" and 7300 is "2h". Just under ten
// it is rounded, so 9.96 becomes "10.0s", which still fits AgeWidth.
std::string AgeText(std::optional<double> seconds) {
  if (!seconds) return "-";
  double age = std::max(0.0, *seconds);
  char buffer[32];
  if (age < 10) {
    std::snprintf(buffer, sizeof buffer, "%.1fs", age);
  } else if (age < 60) {
    std::snprintf(buffer, sizeof buffer, "%ds", static_cast<int>(age));
  } else if (age < 3600) {
    std::snprintf(buffer, sizeof buffer, "%dm", static_cast<int>(age / 60));
  } else {
    std::snprintf(buffer, sizeof buffer, "%dh", static_cast<int>(age / 3600));
  }
  return buffer;
}

LiveTable::LiveTable(const std::vector<OutputChannel>& channels)
    : nameWidth_(LeastNameWidth), unitWidth_(0) {
  for (const OutputChannel& channel : channels) {
    // The reference points into rows_ and may dangle once a later RowOf call adds a row, so it is
    // used up within this pass. A pair listed twice gets one row, with the later name and unit.
    Row& row = RowOf(channel.Port, channel.Key);
    NameRow(row, channel.Name);
    row.Unit = channel.Unit;
    unitWidth_ = std::max(unitWidth_, std::min(DisplayWidth(channel.Unit), MostUnitWidth));
  }
  // Wide enough for its title once any channel has a unit.
  if (unitWidth_ > 0) unitWidth_ = std::max(unitWidth_, DisplayWidth("unit"));
}

// The separating blank belongs to the column, so that a table without units shows no gap where it
// would be.
std::string LiveTable::UnitColumn(const std::string& unit) const {
  return unitWidth_ == 0 ? "" : " " + Left(unit, unitWidth_);
}

// The width only grows, and stops at MostNameWidth; a longer name is kept whole in the row and
// fitted when the line is laid out.
void LiveTable::NameRow(Row& row, const std::string& name) {
  row.Name = name;
  nameWidth_ = std::max(nameWidth_, std::min(DisplayWidth(name), MostNameWidth));
}

// index_ holds positions, not pointers, because rows_ moves its elements when it grows. Rows are
// never removed or reordered, so a position stays right.
LiveTable::Row& LiveTable::RowOf(int port, std::optional<int> key) {
  auto found = index_.find({port, key});
  if (found != index_.end()) return rows_[found->second];
  // The size before the push_back below is the position the new row will get.
  index_.emplace(std::make_pair(port, key), rows_.size());
  Row row;
  row.Port = port;
  row.Key = key;
  rows_.push_back(std::move(row));
  if (!key) NameRow(rows_.back(), "(no channel)");
  return rows_.back();
}

void LiveTable::Value(int port, int key, double time, double value) {
  Row& row = RowOf(port, key);
  if (!std::isnan(value)) {
    row.Minimum = row.HasValue ? std::min(row.Minimum, value) : value;
    row.Maximum = row.HasValue ? std::max(row.Maximum, value) : value;
  }
  // Set only after the extremes: set earlier, a first value of 300 would be compared with the
  // initial 0 and leave a minimum of 0.
  row.HasValue = true;
  row.Last = value;
  row.LastTime = time;
  row.Recent.push_back(value);
  if (row.Recent.size() > RecentValues) row.Recent.pop_front();
}

void LiveTable::Failure(int port, std::optional<int> key, const std::string& utf8Text) {
  Row& row = RowOf(port, key);
  ++row.Failures;
  row.LastFailure = utf8Text;
}

void LiveTable::Note(int port, std::optional<int> key, const std::string& utf8Text) {
  RowOf(port, key).LastFailure = utf8Text;
}

// A row without a value leaves its three number columns blank and its age "-", so a channel that
// only failed still lines up. The failure text comes last because its length is unbounded: cutting
// the line to the width then costs text before it costs figures.
std::string LiveTable::RowLine(const Row& row, double now, int width) const {
  auto number = [&row](double value) { return row.HasValue ? ReadableNumber(value) : ""; };
  std::string line =
      Right(std::to_string(row.Port), PortWidth) + " " +
      Right(row.Key ? std::to_string(*row.Key) : "-", KeyWidth) + "  " +
      Left(row.Name, nameWidth_) + " " + Right(number(row.Last), NumberWidth) +
      UnitColumn(row.Unit) + " " + Right(number(row.Minimum), NumberWidth) + " " +
      Right(number(row.Maximum), NumberWidth) + "  " +
      Left(Sparkline(row.Recent), static_cast<int>(RecentValues)) + " " +
      Right(AgeText(row.HasValue ? std::optional<double>(now - row.LastTime) : std::nullopt),
            AgeWidth) +
      " " + Right(std::to_string(row.Failures), FailuresWidth) + "  " + row.LastFailure;
  return WithoutTrailingBlanks(FitToWidth(line, width));
}

std::vector<std::string> LiveTable::Lines(const LiveHeader& header, double now, int width,
                                          int height) const {
  char rate[32];
  std::snprintf(rate, sizeof rate, "%.1f", header.ExchangesPerSecond);
  std::string cycle = "cycle " + std::to_string(header.Cycle);
  if (header.PlannedCycles > 0) cycle += " of " + std::to_string(header.PlannedCycles);
  std::vector<std::string> lines;
  lines.push_back(WithoutTrailingBlanks(
      FitToWidth("pollhost  " + cycle + "  " + rate + " exchanges/s  " +
                     ClockText(header.ElapsedSeconds) + "  Ctrl-C ends the run",
                 width)));
  lines.push_back(WithoutTrailingBlanks(FitToWidth(
      Right("port", PortWidth) + " " + Right("key", KeyWidth) + "  " + Left("name", nameWidth_) +
          " " + Right("value", NumberWidth) + UnitColumn("unit") + " " + Right("min", NumberWidth) +
          " " + Right("max", NumberWidth) + "  " + Left("recent", static_cast<int>(RecentValues)) +
          " " + Right("age", AgeWidth) + " " + Right("failures", FailuresWidth) + "  last failure",
      width)));

  // Two lines go to the header and the titles. At least 1 is kept because room is unsigned and
  // room - 1 below would wrap round at 0. When rows are left over, the last line of the room
  // counts them: a height of 6 with 6 rows gives room 4, 3 rows shown and "3 more channels".
  const std::size_t room = static_cast<std::size_t>(std::max(1, height - 2));
  const bool allFit = rows_.size() <= room;
  const std::size_t shown = allFit ? rows_.size() : room - 1;
  for (std::size_t i = 0; i < shown; ++i) lines.push_back(RowLine(rows_[i], now, width));
  if (!allFit) {
    lines.push_back(FitToWidth(u8"… " + std::to_string(rows_.size() - shown) +
                                   " more channels (a taller terminal shows them)",
                               width));
  }
  return lines;
}
