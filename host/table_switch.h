// The table a running poll plan switches to: what a reload gives the port threads.
//
// The reloading thread publishes a new channel table and pause between cycles; each
// port's thread looks for one at the start of each cycle and, when there is a newer one,
// polls that cycle and the following ones by it. Between two cycles of a port nothing of
// that port is queued in the module (each cycle appends its rows and then runs DoRead
// until it has served them), so every request of a cycle is appended, served and
// attributed under one table, and no cycle is skipped by the switch.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "host/channel_table.h"

struct PlanTable {
  std::vector<ChannelRow> Rows;  // checked, every row on a port of the run
  int IntervalMilliseconds = 0;
  int Generation = 0;  // 1 for the first reload, one more for each after it
};

class TableSwitch {
 public:
  // From the reloading thread.
  void Publish(std::vector<ChannelRow> rows, int intervalMilliseconds) {
    auto table = std::make_shared<PlanTable>();
    table->Rows = std::move(rows);
    table->IntervalMilliseconds = intervalMilliseconds;
    std::lock_guard<std::mutex> hold(mutex_);
    table->Generation = latest_ ? latest_->Generation + 1 : 1;
    latest_ = std::move(table);
  }
  // The newest table; null until one is published. A port's thread keeps the one it
  // polls by for as long as it does.
  std::shared_ptr<const PlanTable> Latest() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return latest_;
  }

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<const PlanTable> latest_;
};
