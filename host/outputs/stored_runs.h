// StoredRuns: the runs a store kept (the SQLite file of --db; the central store beside
// it), as `pollhost serve` reads them for the web page: which runs there are, their
// channels, a channel's values over a time range, down-sampled to what a plot can show,
// and the rows of a range for a CSV download. A store is read only, never written.
//
// Times are seconds since 1970 (UTC); texts UTF-8. Every call may throw HostFailure
// (HostFault) when the store cannot be read, with the store's reason.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "host/outputs/run_description.h"

struct StoredRun {
  long long Id = 0;
  double StartTime = 0;
  std::optional<double> EndTime;  // none: the run did not finish (or is still going)
  std::string ModuleVersion;
  std::vector<std::string> Arguments;
  long long Values = 0;
  long long Failures = 0;
  double FirstTime = 0;  // of its first and last value or failure (StartTime when none)
  double LastTime = 0;
};

// One row of a stored run, value or failure; Failure empty for a value.
struct StoredRow {
  double Time = 0;
  int Port = 0;
  int Key = 0;
  std::optional<double> Value;  // none: not a number, or a failure
  std::string Failure;
};

// A down-sampled point: each time bucket is given by its least and its greatest value,
// each at its own time, so that the plot keeps every peak.
struct StoredPoint {
  double Time = 0;
  double Value = 0;
};

class StoredRuns {
 public:
  virtual ~StoredRuns() = default;
  // What the page calls the store ("data.db").
  virtual std::string Name() const = 0;
  // Newest first.
  virtual std::vector<StoredRun> Runs() = 0;
  // nullopt: no such run.
  virtual std::optional<StoredRun> Run(long long id) = 0;
  // In table order.
  virtual std::vector<OutputChannel> Channels(long long run) = 0;
  // A channel's values in [from, to], at most about 2 * buckets points in time order.
  virtual std::vector<StoredPoint> Series(long long run, int port, int key, double from, double to,
                                          int buckets) = 0;
  // Every value and failure in [from, to] of the channels given (port, key), in time
  // order, each handed to `row`; stops early when it returns false.
  virtual void Rows(long long run, const std::vector<std::pair<int, int>>& channels, double from,
                    double to, const std::function<bool(const StoredRow&)>& row) = 0;
};

// Down-sampling as every store does it: the values of [from, to] (handed in time order
// to Add) in `buckets` equal buckets, each kept as its least and greatest value (one
// point when they are the same), in time order. Values outside the range are left.
class MinMaxDecimation {
 public:
  MinMaxDecimation(double from, double to, int buckets);
  void Add(double time, double value);
  std::vector<StoredPoint> Points() &&;

 private:
  void Flush();
  double from_;
  double width_;
  int buckets_;
  long long bucket_ = -1;  // the bucket held now; -1: none
  StoredPoint least_;
  StoredPoint greatest_;
  std::vector<StoredPoint> points_;
};
