// What a run did, shown once at its end (readable, and {"event":"summary",...} in JSON).
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

struct PortSummary {
  int Port = 0;
  long long Cycles = 0;           // cycles whose DoRead ran (answered 1)
  long long Values = 0;           // values delivered
  long long Failures = 0;         // failures the module reported
  long long Unserved = 0;         // requests left without either (DoRead raised)
  long long Interrupted = 0;      // requests whose exchange a stop request cut short
  long long TimeOuts = 0;         // reads that ended at their time-out
  long long DiscardedFrames = 0;  // replies set aside as not belonging to the frame sent
  long long LineLosses = 0;       // times the port's line went away
  double OfflineSeconds = 0;      // how long it was away, until it came back or the run ended
  // The settle window the port ended with (ports only, not their total); 0: the port
  // does not settle (a simulated port, or --settle 0).
  int SettleWindowMilliseconds = 0;
};

// What the MQTT output (--mqtt) did with its messages by the end of the run.
struct MqttSummary {
  std::string Broker;       // HOST:PORT
  long long Published = 0;  // acknowledged by the broker
  long long Dropped = 0;    // pushed out of a full queue
  long long Unsent = 0;     // still held when the run ended
};

// "45 messages published to plant:1883, 0 dropped from a full queue, 0 not sent".
std::string MqttTallyText(const MqttSummary& mqtt);

// What the database (--db) kept by the end of the run, and what it dropped.
struct DatabaseSummary {
  std::string Name;      // the file, or the PostgreSQL connection text
  long long Values = 0;  // committed
  long long Failures = 0;
  long long Cycles = 0;
  long long Commits = 0;  // transactions, each of whole cycles
  double LongestCommitSeconds = 0;
  long long DroppedCycles = 0;  // whole, from a full queue
  long long DroppedValues = 0;
  long long DroppedFailures = 0;
  long long Outages = 0;       // times the database was away (a server restarting)
  long long QueuedCycles = 0;  // still held for a database away when the run ended
  long long QueuedValues = 0;
  long long QueuedFailures = 0;
};

// "480 values and 8 failures in 8 cycles kept in data.db (2 commits, the longest 0.004 s),
// 0 cycles dropped from a full queue", the dropped cycles' values and failures after them;
// then, when there were any, the outages and what is still queued for a database away.
std::string DatabaseTallyText(const DatabaseSummary& database);

// How often the polling waited for the outputs (a port thread found the fan-out's queue
// full), and the longest wait. 0 while every output keeps up.
struct OutputWaits {
  long long Times = 0;
  double LongestSeconds = 0;
};

// "polling never waited for them", "polling waited for them 3 times, the longest 0.512 s".
std::string OutputWaitsText(const OutputWaits& waits);

struct RunSummary {
  double ElapsedSeconds = 0;
  std::vector<PortSummary> Ports;  // in the order the ports were given
  // Every failure text (UTF-8) with how often it came, most frequent first.
  std::vector<std::pair<std::string, long long>> FailuresByText;
  std::optional<MqttSummary> Mqtt;          // with --mqtt
  std::optional<DatabaseSummary> Database;  // with --db
  OutputWaits Waited;

  // The ports added up (Port 0).
  PortSummary Total() const;
};
