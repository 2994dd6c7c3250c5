// What a database keeps of a run, cycle by cycle, and the contract of a database that
// keeps it (a CycleStore: SQLite's SampleDatabase; the batch writer in front of any).
#pragma once

#include <cstddef>
#include <optional>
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

// A database that keeps runs. One thread at a time uses it (the batch writer's).
class CycleStore {
 public:
  virtual ~CycleStore() = default;
  // Adds the cycles in one transaction: all of them or, with HostFailure (HostFault "PATH:
  // cannot write the database: REASON", a full disk), none.
  virtual void WriteCycles(const std::vector<CycleRecords>& cycles) = 0;
  // Marks the run finished at `endTime`. HostFailure when it cannot be written.
  virtual void EndRun(double endTime) = 0;
  // How messages name it: the file, or the server and database.
  virtual std::string Name() const = 0;
};
