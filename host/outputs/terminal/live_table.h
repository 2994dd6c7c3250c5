// What the live view shows: one row per channel of the table, in table order, and a
// header above them. Rows are kept up to date from the run's events; Lines lays them out
// for a terminal of a given size. Not thread-safe: the live view holds its lock. What it
// looks like, the number columns narrowed:
//
//     pollhost  cycle 19  53.6 exchanges/s  00:00:02  Ctrl-C ends the run
//      port    key  name          value    min    max  recent     age  failures  last failure
//         1      2  D1 word         348    300    348  ▁▂▃▅▆▇██  0.0s         0
//         1      9  D2 channel                                     -        19  无法从…
//
// The sparkline shows the last 16 values, scaled from the lowest to the highest of them
// (all equal: the middle bar); values as the readable output shows them (seven
// significant digits), with a column of units after them when a channel has one; the age is that of
// the last value; the last failure text takes what is left of the line.
//
// A terminal narrower than that layout (an 80-column one, as above) gets the columns
// narrowed to what they have shown, and if that is still too wide, columns dropped in
// the order of LiveColumnsDropped: min and max first, the failure count last. The name
// and the value always stay (LiveLayout).
#pragma once

#include <deque>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host/outputs/run_description.h"

// The columns of a row, in their order on the screen.
enum class LiveColumn {
  Port,
  Key,
  Name,
  Value,
  Unit,  // only when a channel has a unit; stays beside the value
  Minimum,
  Maximum,
  Recent,
  Age,
  Failures,
  LastFailure
};

// What the layout goes by: the widths the columns' texts need (each at least its title's).
struct LiveColumnNeeds {
  int Port = 4;
  int Key = 3;
  int Name = 4;
  int Value = 5;
  int Minimum = 3;
  int Maximum = 3;
  int Failures = 8;
  int Unit = 0;  // the longest unit's, at least its title's; 0: no channel has one
};

// One column of a layout: its width, and the blanks before it. The last failure's width
// is the least it is shown with; it takes the rest of the line.
struct LiveColumnSpace {
  LiveColumn Column;
  int Width;
  int Gap;
};

// The columns a line `width` columns wide shows, in screen order: every column at its
// full width where that fits, else narrowed to `needs` and, while the line is still too
// wide, dropped in the order of LiveColumnsDropped. The name and the value (with its
// unit) always stay.
std::vector<LiveColumnSpace> LiveLayout(const LiveColumnNeeds& needs, int width);

// Which columns go first when the terminal is too narrow: what the other columns say
// more briefly (min, max, the sparkline), then what a single port does not need.
extern const LiveColumn LiveColumnsDropped[8];

// The figures of the header.
struct LiveHeader {
  int Cycle = 0;          // the highest cycle finished on any port
  int PlannedCycles = 0;  // 0: until Ctrl-C
  double ExchangesPerSecond = 0;
  double ElapsedSeconds = 0;
};

class LiveTable {
 public:
  static constexpr std::size_t RecentValues = 16;

  explicit LiveTable(const std::vector<OutputChannel>& channels);
  void Value(int port, int key, double time, double value);
  // A failure without a key (one that names no request) gets a row of its port's own.
  void Failure(int port, std::optional<int> key, const std::string& utf8Text);
  // A text in the last failure's place that is no failure (a request left unserved).
  void Note(int port, std::optional<int> key, const std::string& utf8Text);
  // The screen: at most `height` lines of at most `width` columns; rows that do not fit
  // are counted on the last line.
  std::vector<std::string> Lines(const LiveHeader& header, double now, int width, int height) const;

 private:
  struct Row {
    int Port = 0;
    std::optional<int> Key;
    std::string Name;
    std::string Unit;
    bool HasValue = false;
    double Last = 0;
    double Minimum = 0;
    double Maximum = 0;
    double LastTime = 0;
    std::deque<double> Recent;  // oldest first
    long long Failures = 0;
    std::string LastFailure;
  };
  Row& RowOf(int port, std::optional<int> key);
  void NameRow(Row& row, const std::string& name);  // widens the name column to fit
  std::string RowLine(const Row& row, const std::vector<LiveColumnSpace>& layout, double now,
                      int width) const;
  LiveColumnNeeds Needs() const;

  std::vector<Row> rows_;
  std::map<std::pair<int, std::optional<int>>, std::size_t> index_;  // (port, key): into rows_
  int nameWidth_;      // the longest name's, within bounds
  int unitWidth_ = 0;  // the longest unit's; 0: no channel has one, and no column is shown
  // The widest number each column has shown, so that narrowed columns do not move as
  // values change.
  int valueWidth_ = 0;
  int minimumWidth_ = 0;
  int maximumWidth_ = 0;
};

// The recent values as a line of bars (U+2581 to U+2588), one per value.
std::string Sparkline(const std::deque<double>& values);
// How old a value is: "0.4s", "12s", "5m", "3h"; "-" for no value.
std::string AgeText(std::optional<double> seconds);
