// What a database keeps of a run, cycle by cycle, and the contract of a database that
// keeps it (a CycleStore: SQLite's SampleDatabase; the batch writer in front of any).
#pragma once

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/base/delivered_values.h"
#include "host/base/event_records.h"

struct SampleRecord {
  int Port = 0;
  int Key = 0;
  double Time = 0;
  DeliveredValue Value;
};

struct FailureRecord {
  int Port = 0;
  std::optional<int> Key;  // the request the failure belongs to, when known
  double Time = 0;
  std::string Utf8Text;
  std::string Meaning{};  // the text's English meaning; empty when pollhost knows none
};

// What one cycle of one port adds: its values and failures, and the port's line lost or
// back when that ended the cycle.
struct CycleRecords {
  std::vector<SampleRecord> Samples;
  std::vector<FailureRecord> Failures;
  std::vector<PortChange> PortEvents;
  bool Empty() const { return Samples.empty() && Failures.empty() && PortEvents.empty(); }
  std::size_t Size() const { return Samples.size() + Failures.size() + PortEvents.size(); }
};

// Thrown by a store whose database cannot be reached for now (a server restarting, a
// network gone), with the reason: the same cycles are given again later, and the store
// writes them then exactly once, also when the commit that was cut off went through.
class CycleStoreAway : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The samples of `cycles` by port and key, each key's in time order as delivered, into
// `ordered` (emptied first): the order a store adds them in, so that consecutive rows land
// on the same pages of an index by key and time, which a batch of many cycles would
// otherwise visit all in turn for every cycle.
void OrderSamplesByKey(const std::vector<CycleRecords>& cycles,
                       std::vector<const SampleRecord*>* ordered);

// A database that keeps runs. One thread at a time uses it (the batch writer's).
class CycleStore {
 public:
  virtual ~CycleStore() = default;
  // Adds the cycles in one transaction: all of them or, with HostFailure (HostFault "PATH:
  // cannot write the database: REASON", a full disk), none. A store that can be away
  // throws CycleStoreAway instead when its database is out of reach; the next call gives
  // the same cycles.
  virtual void WriteCycles(const std::vector<CycleRecords>& cycles) = 0;
  // Marks the run finished at `endTime`. HostFailure when it cannot be written,
  // CycleStoreAway as above.
  virtual void EndRun(double endTime) = 0;
  // How messages name it: the file, or the server and database.
  virtual std::string Name() const = 0;
};
