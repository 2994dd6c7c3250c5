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
#pragma once

#include <deque>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host/outputs/run_description.h"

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
  std::string RowLine(const Row& row, double now, int width) const;

  std::vector<Row> rows_;
  std::map<std::pair<int, std::optional<int>>, std::size_t> index_;  // (port, key): into rows_
  int nameWidth_;  // the longest name's, within bounds
  int unitWidth_;  // the longest unit's; 0: no channel has one, and no column is shown
  // The unit column's text for `unit` ("" without a unit column).
  std::string UnitColumn(const std::string& unit) const;
};

// The recent values as a line of bars (U+2581 to U+2588), one per value.
std::string Sparkline(const std::deque<double>& values);
// How old a value is: "0.4s", "12s", "5m", "3h"; "-" for no value.
std::string AgeText(std::optional<double> seconds);
