// LiveState: what the web page and /metrics show of a running poll, kept in memory and
// bounded, so that the HTTP server reads it without ever touching the polling.
//
// Per channel: its table row (and its unit, where the table gives one), the last value
// in that unit (and the module's own value it was converted from) and when it came, how many values
// and failures, the last failure (its text, its meaning where one is known, its time), and the
// recent values for the plots: at most RecentValuesKept values, none older than RecentSeconds
// before the newest. Per port: online or offline (since when, why), the time offline so far,
// failures by text.
//
// Writers (the WebOutput, on the fan-out's writer thread) and readers (the server's
// threads) meet under one mutex, held only to copy; a reader may wait for the next
// change (WaitForChange). Every change bumps a version, and every recent value carries
// the version it came with, so that a reader asks for what came since the version it
// has (Snapshot(since)).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host/outputs/run_description.h"

// A value with the time it came (seconds since 1970, UTC) and the version it came with.
struct RecentValue {
  double Time = 0;
  double Value = 0;
  std::uint64_t Version = 0;
};

struct ChannelLiveState {
  OutputChannel Row;            // with its unit, where the table gives one
  std::optional<double> Value;  // in the channel's engineering units
  std::optional<double> Raw;    // the module's own, when Value was converted from it
  double ValueTime = 0;
  long long Values = 0;
  long long Failures = 0;
  std::string LastFailure;         // UTF-8, as the module reported it; empty: none yet
  std::string LastFailureMeaning;  // in English, where it is known; empty otherwise
  double LastFailureTime = 0;
  std::deque<RecentValue> Recent;  // oldest first
};

struct PortLiveState {
  int Port = 0;
  bool Offline = false;
  double OfflineSince = 0;
  std::string OfflineReason;
  double OfflineSecondsBefore = 0;  // of the outages that are over
  long long Cycles = 0;
  std::map<std::string, long long> FailuresByText;  // UTF-8 text, count
};

// A copy of the state, for one reader.
struct LiveSnapshot {
  std::uint64_t Version = 0;
  double Now = 0;  // when the copy was made
  std::vector<PortLiveState> Ports;
  // In table order; Recent holds only the values that came after the version asked for.
  std::vector<ChannelLiveState> Channels;
};

class LiveState {
 public:
  static constexpr std::size_t RecentValuesKept = 600;
  static constexpr double RecentSeconds = 600;

  // `clock`: seconds since 1970 (HostTime in a run; a test's own).
  LiveState(const RunDescription& run, const std::vector<int>& ports, double (*clock)());

  // `raw`: the module's own value, when `value` was converted from it into the channel's
  // engineering units.
  void AddValue(int port, int key, double time, double value,
                std::optional<double> raw = std::nullopt);
  void AddFailure(int port, int key, double time, const std::string& text,
                  const std::string& meaning);
  void CycleEnded(int port);
  void PortLost(int port, double time, const std::string& reason);
  void PortBack(int port, double offlineSeconds);

  // Everything, recent values only those newer than `since` (0: all that are kept).
  LiveSnapshot Snapshot(std::uint64_t since = 0) const;
  // Waits until the version is past `version`, `seconds` have passed or Wake was
  // called; the version then.
  std::uint64_t WaitForChange(std::uint64_t version, double seconds) const;
  // Ends every wait at once (the server is stopping).
  void Wake();

 private:
  ChannelLiveState* ChannelOf(int port, int key);  // REQUIRES: mutex_ held; null: not in table
  PortLiveState& PortOf(int port);                 // REQUIRES: mutex_ held
  void Changed();                                  // REQUIRES: mutex_ held

  double (*clock_)();
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::uint64_t version_ = 0;                         // guarded by mutex_
  bool woken_ = false;                                // guarded by mutex_
  std::vector<ChannelLiveState> channels_;            // guarded by mutex_; table order
  std::map<std::pair<int, int>, std::size_t> byKey_;  // (port, key) -> index; fixed
  std::vector<PortLiveState> ports_;                  // guarded by mutex_
};
