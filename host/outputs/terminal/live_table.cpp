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
constexpr int RecentWidth = static_cast<int>(LiveTable::RecentValues);
constexpr int AgeWidth = 5;
constexpr int NarrowAgeWidth = 4;  // "0.4s", "12s", "5m"
constexpr int FailuresWidth = 9;
constexpr int MostUnitWidth = 8;
constexpr int LeastLastFailureWidth = 12;  // "last failure"

// U+2581 LOWER ONE EIGHTH BLOCK up to U+2588 FULL BLOCK.
const char* const Bars[] = {u8"▁", u8"▂", u8"▃", u8"▄", u8"▅", u8"▆", u8"▇", u8"█"};

std::string Right(const std::string& text, int width) {
  return FitToWidth(text, width, ColumnAlign::Right);
}

std::string Left(const std::string& text, int width) { return FitToWidth(text, width); }

std::string WithoutTrailingBlanks(std::string line) {
  line.erase(line.find_last_not_of(' ') + 1);
  return line;
}

std::string ClockText(double seconds) {
  long long whole = seconds > 0 ? static_cast<long long>(seconds) : 0;
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%02lld:%02lld:%02lld", whole / 3600, whole / 60 % 60,
                whole % 60);
  return buffer;
}

}  // namespace

std::string Sparkline(const std::deque<double>& values) {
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
      line += ' ';
    } else if (highest == lowest) {
      line += Bars[3];
    } else {
      int level = static_cast<int>(std::lround((value - lowest) / (highest - lowest) * 7));
      line += Bars[std::clamp(level, 0, 7)];
    }
  }
  return line;
}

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

namespace {

// A column's width once narrowed to what it has shown.
int NarrowedWidth(LiveColumn column, const LiveColumnNeeds& needs) {
  switch (column) {
    case LiveColumn::Port:
      return needs.Port;
    case LiveColumn::Key:
      return needs.Key;
    case LiveColumn::Name:
      return needs.Name;
    case LiveColumn::Value:
      return needs.Value;
    case LiveColumn::Unit:
      return needs.Unit;
    case LiveColumn::Minimum:
      return needs.Minimum;
    case LiveColumn::Maximum:
      return needs.Maximum;
    case LiveColumn::Recent:
      return RecentWidth;
    case LiveColumn::Age:
      return NarrowAgeWidth;
    case LiveColumn::Failures:
      return needs.Failures;
    case LiveColumn::LastFailure:
      return LeastLastFailureWidth;
  }
  return 0;
}

}  // namespace

const LiveColumn LiveColumnsDropped[8] = {
    LiveColumn::Minimum, LiveColumn::Maximum, LiveColumn::Recent,      LiveColumn::Age,
    LiveColumn::Key,     LiveColumn::Port,    LiveColumn::LastFailure, LiveColumn::Failures};

std::vector<LiveColumnSpace> LiveLayout(const LiveColumnNeeds& needs, int width) {
  auto total = [](const std::vector<LiveColumnSpace>& layout) {
    int sum = 0;
    for (const LiveColumnSpace& column : layout) sum += column.Gap + column.Width;
    return sum - (layout.empty() ? 0 : layout.front().Gap);  // the first has no gap
  };
  std::vector<LiveColumnSpace> layout = {{LiveColumn::Port, PortWidth, 0},
                                         {LiveColumn::Key, KeyWidth, 1},
                                         {LiveColumn::Name, needs.Name, 2},
                                         {LiveColumn::Value, NumberWidth, 1},
                                         {LiveColumn::Unit, needs.Unit, 1},
                                         {LiveColumn::Minimum, NumberWidth, 1},
                                         {LiveColumn::Maximum, NumberWidth, 1},
                                         {LiveColumn::Recent, RecentWidth, 2},
                                         {LiveColumn::Age, AgeWidth, 1},
                                         {LiveColumn::Failures, FailuresWidth, 1},
                                         {LiveColumn::LastFailure, LeastLastFailureWidth, 2}};
  if (needs.Unit == 0) {
    layout.erase(std::find_if(layout.begin(), layout.end(), [](const LiveColumnSpace& c) {
      return c.Column == LiveColumn::Unit;
    }));
  }
  if (total(layout) <= width) return layout;
  for (LiveColumnSpace& column : layout) column.Width = NarrowedWidth(column.Column, needs);
  for (LiveColumn dropped : LiveColumnsDropped) {
    if (total(layout) <= width) break;
    layout.erase(std::find_if(layout.begin(), layout.end(),
                              [dropped](const LiveColumnSpace& c) { return c.Column == dropped; }));
  }
  // Name and value alone too wide: the name gives way, down to its least width.
  const int over = total(layout) - width;
  if (over > 0) layout.front().Width = std::max(LeastNameWidth, layout.front().Width - over);
  return layout;
}

LiveTable::LiveTable(const std::vector<OutputChannel>& channels) : nameWidth_(LeastNameWidth) {
  for (const OutputChannel& channel : channels) {
    Row& row = RowOf(channel.Port, channel.Key);
    NameRow(row, channel.Name);
    row.Unit = channel.Unit;
    unitWidth_ = std::max(unitWidth_, std::min(DisplayWidth(channel.Unit), MostUnitWidth));
  }
  // Wide enough for its title once any channel has a unit.
  if (unitWidth_ > 0) unitWidth_ = std::max(unitWidth_, DisplayWidth("unit"));
}

void LiveTable::NameRow(Row& row, const std::string& name) {
  row.Name = name;
  nameWidth_ = std::max(nameWidth_, std::min(DisplayWidth(name), MostNameWidth));
}

LiveTable::Row& LiveTable::RowOf(int port, std::optional<int> key) {
  auto found = index_.find({port, key});
  if (found != index_.end()) return rows_[found->second];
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
  row.HasValue = true;
  row.Last = value;
  valueWidth_ = std::max(valueWidth_, DisplayWidth(ReadableNumber(value)));
  minimumWidth_ = std::max(minimumWidth_, DisplayWidth(ReadableNumber(row.Minimum)));
  maximumWidth_ = std::max(maximumWidth_, DisplayWidth(ReadableNumber(row.Maximum)));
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

LiveColumnNeeds LiveTable::Needs() const {
  auto digits = [](long long number) { return static_cast<int>(std::to_string(number).size()); };
  LiveColumnNeeds needs;
  needs.Name = nameWidth_;
  needs.Unit = unitWidth_;
  needs.Value = std::max(needs.Value, valueWidth_);
  needs.Minimum = std::max(needs.Minimum, minimumWidth_);
  needs.Maximum = std::max(needs.Maximum, maximumWidth_);
  for (const Row& row : rows_) {
    needs.Port = std::max(needs.Port, digits(row.Port));
    if (row.Key) needs.Key = std::max(needs.Key, digits(*row.Key));
    needs.Failures = std::max(needs.Failures, digits(row.Failures));
  }
  return needs;
}

namespace {

// The texts of one line, by column; the last failure is not cut to a width but to the
// line's end.
struct LiveCells {
  std::string Port, Key, Name, Value, Unit, Minimum, Maximum, Recent, Age, Failures, LastFailure;
};

std::string LaidOut(const LiveCells& cells, const std::vector<LiveColumnSpace>& layout, int width) {
  std::string line;
  bool first = true;
  for (const LiveColumnSpace& column : layout) {
    if (!first) line += std::string(static_cast<std::size_t>(column.Gap), ' ');
    first = false;
    switch (column.Column) {
      case LiveColumn::Port:
        line += Right(cells.Port, column.Width);
        break;
      case LiveColumn::Key:
        line += Right(cells.Key, column.Width);
        break;
      case LiveColumn::Name:
        line += Left(cells.Name, column.Width);
        break;
      case LiveColumn::Value:
        line += Right(cells.Value, column.Width);
        break;
      case LiveColumn::Unit:
        line += Left(cells.Unit, column.Width);
        break;
      case LiveColumn::Minimum:
        line += Right(cells.Minimum, column.Width);
        break;
      case LiveColumn::Maximum:
        line += Right(cells.Maximum, column.Width);
        break;
      case LiveColumn::Recent:
        line += Left(cells.Recent, column.Width);
        break;
      case LiveColumn::Age:
        line += Right(cells.Age, column.Width);
        break;
      case LiveColumn::Failures:
        line += Right(cells.Failures, column.Width);
        break;
      case LiveColumn::LastFailure:
        line += cells.LastFailure;
        break;
    }
  }
  return WithoutTrailingBlanks(FitToWidth(line, width));
}

}  // namespace

std::string LiveTable::RowLine(const Row& row, const std::vector<LiveColumnSpace>& layout,
                               double now, int width) const {
  auto number = [&row](double value) { return row.HasValue ? ReadableNumber(value) : ""; };
  LiveCells cells;
  cells.Port = std::to_string(row.Port);
  cells.Key = row.Key ? std::to_string(*row.Key) : "-";
  cells.Name = row.Name;
  cells.Value = number(row.Last);
  cells.Unit = row.Unit;
  cells.Minimum = number(row.Minimum);
  cells.Maximum = number(row.Maximum);
  cells.Recent = Sparkline(row.Recent);
  cells.Age = AgeText(row.HasValue ? std::optional<double>(now - row.LastTime) : std::nullopt);
  cells.Failures = std::to_string(row.Failures);
  cells.LastFailure = row.LastFailure;
  return LaidOut(cells, layout, width);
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
  const std::vector<LiveColumnSpace> layout = LiveLayout(Needs(), width);
  const LiveCells titles{"port", "key",    "name", "value",    "unit",        "min",
                         "max",  "recent", "age",  "failures", "last failure"};
  lines.push_back(LaidOut(titles, layout, width));
  const std::size_t room = static_cast<std::size_t>(std::max(1, height - 2));
  const bool allFit = rows_.size() <= room;
  const std::size_t shown = allFit ? rows_.size() : room - 1;
  for (std::size_t i = 0; i < shown; ++i) lines.push_back(RowLine(rows_[i], layout, now, width));
  if (!allFit) {
    lines.push_back(FitToWidth(u8"… " + std::to_string(rows_.size() - shown) +
                                   " more channels (a taller terminal shows them)",
                               width));
  }
  return lines;
}
