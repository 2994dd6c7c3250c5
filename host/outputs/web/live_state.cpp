/*
 * Keeps the latest state of channels and ports under one mutex, for readers to copy or wait on. A
 * writer method changes the state and then calls Changed, which raises the version and wakes the
 * waiters; a value for an unknown channel changes nothing. A reader passes the version of its last
 * snapshot to get just the recent values added since.
 */
#include "host/outputs/web/live_state.h"

#include <chrono>

LiveState::LiveState(const RunDescription& run, const std::vector<int>& ports, double (*clock)())
    : clock_(clock) {
  for (const OutputChannel& row : run.Channels) {
    // For a repeated port and key the first row wins, which keeps the indexes in byKey_ in step
    // with channels_.
    if (byKey_.count({row.Port, row.Key}) != 0) continue;
    byKey_[{row.Port, row.Key}] = channels_.size();
    ChannelLiveState channel;
    channel.Row = row;
    channels_.push_back(channel);
  }
  // Listed ports appear in snapshots before their first event.
  for (int port : ports) PortOf(port);
}

ChannelLiveState* LiveState::ChannelOf(int port, int key) {
  auto found = byKey_.find({port, key});
  return found == byKey_.end() ? nullptr : &channels_[found->second];
}

PortLiveState& LiveState::PortOf(int port) {
  for (PortLiveState& state : ports_) {
    if (state.Port == port) return state;
  }
  // A port not seen before is added here; this may move the others, so no reference from an
  // earlier call may be kept.
  ports_.push_back(PortLiveState{});
  ports_.back().Port = port;
  return ports_.back();
}

void LiveState::Changed() {
  ++version_;
  changed_.notify_all();
}

void LiveState::AddValue(int port, int key, double time, double value, std::optional<double> raw) {
  std::lock_guard<std::mutex> hold(mutex_);
  ChannelLiveState* channel = ChannelOf(port, key);
  if (channel == nullptr) return;
  channel->Value = value;
  channel->Raw = raw;
  channel->ValueTime = time;
  ++channel->Values;
  // Changed raises version_ to this number under the same lock. At version 7 the value carries 8:
  // Snapshot(7) includes it, Snapshot(8) does not.
  channel->Recent.push_back({time, value, version_ + 1});
  // The value just added is never too old, so the deque cannot run empty here. With a time of
  // 1000, values before 400 go.
  while (channel->Recent.size() > RecentValuesKept ||
         channel->Recent.front().Time < time - RecentSeconds)
    channel->Recent.pop_front();
  Changed();
}

void LiveState::AddFailure(int port, int key, double time, const std::string& text,
                           const std::string& meaning) {
  std::lock_guard<std::mutex> hold(mutex_);
  // Counted for the port even when the channel is not in the table.
  ++PortOf(port).FailuresByText[text];
  if (ChannelLiveState* channel = ChannelOf(port, key)) {
    ++channel->Failures;
    channel->LastFailure = text;
    channel->LastFailureMeaning = meaning;
    channel->LastFailureTime = time;
  }
  Changed();
}

void LiveState::CycleEnded(int port) {
  std::lock_guard<std::mutex> hold(mutex_);
  ++PortOf(port).Cycles;
  Changed();
}

void LiveState::PortLost(int port, double time, const std::string& reason) {
  std::lock_guard<std::mutex> hold(mutex_);
  PortLiveState& state = PortOf(port);
  state.Offline = true;
  state.OfflineSince = time;
  state.OfflineReason = reason;
  Changed();
}

void LiveState::PortBack(int port, double offlineSeconds) {
  std::lock_guard<std::mutex> hold(mutex_);
  PortLiveState& state = PortOf(port);
  state.Offline = false;
  state.OfflineReason.clear();
  state.OfflineSecondsBefore += offlineSeconds;
  Changed();
}

LiveSnapshot LiveState::Snapshot(std::uint64_t since) const {
  LiveSnapshot snapshot;
  snapshot.Now = clock_();
  std::lock_guard<std::mutex> hold(mutex_);
  snapshot.Version = version_;
  snapshot.Ports = ports_;
  snapshot.Channels.reserve(channels_.size());
  for (const ChannelLiveState& channel : channels_) {
    // Copied field by field so that Recent can be filtered; a new field of ChannelLiveState needs
    // its own line here.
    ChannelLiveState copy;
    copy.Row = channel.Row;
    copy.Value = channel.Value;
    copy.Raw = channel.Raw;
    copy.ValueTime = channel.ValueTime;
    copy.Values = channel.Values;
    copy.Failures = channel.Failures;
    copy.LastFailure = channel.LastFailure;
    copy.LastFailureMeaning = channel.LastFailureMeaning;
    copy.LastFailureTime = channel.LastFailureTime;
    for (const RecentValue& value : channel.Recent) {
      if (value.Version > since) copy.Recent.push_back(value);
    }
    snapshot.Channels.push_back(std::move(copy));
  }
  return snapshot;
}

std::uint64_t LiveState::WaitForChange(std::uint64_t version, double seconds) const {
  std::unique_lock<std::mutex> hold(mutex_);
  // The condition is checked before sleeping too, so a change made before the call is not missed.
  changed_.wait_for(hold, std::chrono::duration<double>(seconds),
                    [&] { return version_ > version || woken_; });
  return version_;
}

void LiveState::Wake() {
  std::lock_guard<std::mutex> hold(mutex_);
  // Never reset, so later waits return at once as well.
  woken_ = true;
  changed_.notify_all();
}
