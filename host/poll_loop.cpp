#include "host/poll_loop.h"

#if defined(__linux__)
#include <sys/prctl.h>
#endif

#include <algorithm>
#include <atomic>
#include <chrono>
#include <exception>
#include <memory>
#include <thread>

#include "host/base/exception_description.h"
#include "host/base/time_text.h"
#include "host/module/do_read.h"

namespace {

// How long a thread that found the driver busy waits before it calls DoRead again. The
// driver lock is held only while requests move between the lists and a cycle's batches
// (another port's DoRead, an AppendRead), a matter of microseconds, never across an
// exchange: so the first retry comes soon, and the wait doubles from there up to a
// millisecond in case the holder was preempted.
constexpr std::chrono::microseconds FirstBusyRetry{20};
constexpr std::chrono::microseconds LongestBusyRetry{1000};

// The module pauses 1 ms after every exchange. Linux lets a timed sleep end late by the
// thread's timer slack (50 us by default) to gather wake-ups, 5% on every exchange; a
// port thread asks for 1 us instead, so that the pause is the millisecond it says.
void AskForFineTimerSlack() {
#if defined(__linux__)
  constexpr unsigned long FineTimerSlackNanoseconds = 1000;
  prctl(PR_SET_TIMERSLACK, FineTimerSlackNanoseconds);  // a refusal leaves the default
#endif
}

void AppendRow(const ModuleExports& module, const ChannelRow& row) {
  module.AppendRead(row.Port, row.Key, row.Device, row.Code, row.Channel, 0, 0, 0, 0,
                    row.ValueGbk.c_str(), "", row.Write, "", row.NameGbk.c_str());
}

// Whether a port is offline, since when and why, and how long it waits before it tries
// to reopen its line.
struct Outage {
  bool Offline = false;
  std::string Reason;  // "line lost: " and the line's failure, for the unserved requests
  std::chrono::steady_clock::time_point Since;
  int DelayMilliseconds = 0;
};

// What a port's thread works with.
struct PortPoller {
  const ModuleExports& Module;
  const PollPlan& Plan;
  RequestAttribution& Attribution;
  EventOutput& Output;
  RunControl& Control;
  int Port;
  ReopenableLine* Line;  // null: a port that never goes offline
};

void TakeOffline(const PortPoller& poller, const std::string& lost, Outage* outage) {
  outage->Offline = true;
  outage->Reason = "line lost: " + lost;
  outage->Since = std::chrono::steady_clock::now();
  outage->DelayMilliseconds = poller.Plan.FirstReopenMilliseconds;
  poller.Attribution.AbandonCycle(poller.Port, outage->Reason);
  poller.Output.PortChanged(
      PortChange{poller.Port, PortStatus::Lost, HostTime(), outage->Reason, 0});
}

// Tries to reopen the line of an offline port: true when it is back (and says so); else
// the back-off grows.
bool TryReopen(const PortPoller& poller, Outage* outage) {
  std::string reason;
  if (!poller.Line->Reopen(&reason)) {
    outage->DelayMilliseconds =
        std::min(outage->DelayMilliseconds * 2, poller.Plan.LongestReopenMilliseconds);
    return false;
  }
  outage->Offline = false;
  const double offline =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - outage->Since).count();
  poller.Output.PortChanged(PortChange{poller.Port, PortStatus::Back, HostTime(), "", offline});
  return true;
}

// The requests of a cycle that ends without its DoRead are unserved; the failure is the
// run's (recorded first, so that an output failing on the way does not hide it).
[[noreturn]] void AbandonCycle(const PortPoller& poller, const std::string& reason) {
  HostFailure failure =
      HostFailure::HostFault("port " + std::to_string(poller.Port) + ": " + reason);
  poller.Control.Fail(failure);
  poller.Attribution.AbandonCycle(poller.Port, reason);
  throw failure;
}

// Calls DoRead until it runs; abandons the cycle when DoRead raises or the driver stays
// busy past the limit. A line lost takes the port offline instead, where it may.
void ServeCycle(const PortPoller& poller, int cycle, Outage* outage) {
  auto giveUp = std::chrono::steady_clock::now() +
                std::chrono::milliseconds(poller.Plan.BusyLimitMilliseconds);
  std::chrono::microseconds retry = FirstBusyRetry;
  while (true) {
    const DoReadAnswer answer = CallDoRead(poller.Module, poller.Port);
    if (answer.Raised && answer.LineLost && poller.Line != nullptr && poller.Plan.Reopen &&
        !poller.Line->Online()) {
      TakeOffline(poller, answer.Reason, outage);
      return;
    }
    if (answer.Raised) AbandonCycle(poller, answer.Reason);
    // A failure here is the output's.
    poller.Output.CycleEnded(poller.Port, cycle, answer.Result);
    if (answer.Result != 0) return;
    if (std::chrono::steady_clock::now() >= giveUp) {
      AbandonCycle(poller, "the driver stayed busy for " +
                               std::to_string(poller.Plan.BusyLimitMilliseconds) + " ms");
    }
    std::this_thread::sleep_for(retry);
    retry = std::min(retry * 2, LongestBusyRetry);
  }
}

// The pause between cycles (or an offline port's back-off), saying that the port is
// alive as often as the plan asks.
void Pause(const PortPoller& poller, int milliseconds) {
  const PollPlan& plan = poller.Plan;
  if (milliseconds <= 0) return;
  if (!plan.Alive || plan.AliveEveryMilliseconds <= 0) {
    poller.Control.WaitForStop(milliseconds);
    return;
  }
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  while (true) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        end - std::chrono::steady_clock::now());
    if (left.count() <= 0) return;
    const int wait =
        static_cast<int>(std::min<long long>(left.count(), plan.AliveEveryMilliseconds));
    if (poller.Control.WaitForStop(wait)) return;
    plan.Alive(poller.Port);
  }
}

// The port's own rows, picked out of the table once per table: a cycle then touches its
// own rows only, however many ports the table has.
std::vector<const ChannelRow*> RowsOfPort(const std::vector<ChannelRow>& table, int port) {
  std::vector<const ChannelRow*> rows;
  for (const ChannelRow& row : table) {
    if (row.Port == port) rows.push_back(&row);
  }
  return rows;
}

// What a port polls by: the plan's table, or the newest one a reload published.
struct PortTable {
  std::shared_ptr<const PlanTable> Reloaded;  // null: the plan's own
  std::vector<const ChannelRow*> Rows;
  int IntervalMilliseconds = 0;
};

// Between cycles: the newest table, if a reload published one since the last look.
void TakeNewestTable(const PortPoller& poller, int cycle, PortTable* table) {
  if (poller.Plan.Switch == nullptr) return;
  std::shared_ptr<const PlanTable> latest = poller.Plan.Switch->Latest();
  if (!latest || latest == table->Reloaded) return;
  table->Reloaded = std::move(latest);
  table->Rows = RowsOfPort(table->Reloaded->Rows, poller.Port);
  table->IntervalMilliseconds = table->Reloaded->IntervalMilliseconds;
  poller.Attribution.UseTable(poller.Port, table->Reloaded->Rows);
  if (poller.Plan.TableTaken) poller.Plan.TableTaken(poller.Port, cycle, *table->Reloaded);
}

void PollPort(const PortPoller& poller) {
  AskForFineTimerSlack();
  const PollPlan& plan = poller.Plan;
  Outage outage;
  try {
    PortTable table;
    table.Rows = RowsOfPort(plan.Rows, poller.Port);
    table.IntervalMilliseconds = plan.IntervalMilliseconds;
    for (int cycle = 1; plan.Cycles == 0 || cycle <= plan.Cycles; ++cycle) {
      if (poller.Control.StopRequested()) return;
      TakeNewestTable(poller, cycle, &table);
      poller.Attribution.BeginCycle(poller.Port);
      if (outage.Offline && !TryReopen(poller, &outage)) {
        poller.Attribution.AbandonCycle(poller.Port, outage.Reason);  // nothing appended
      } else {
        for (const ChannelRow* row : table.Rows) AppendRow(poller.Module, *row);
        ServeCycle(poller, cycle, &outage);
      }
      if (plan.Alive) plan.Alive(poller.Port);
      if (cycle == plan.Cycles) return;
      Pause(poller, outage.Offline ? outage.DelayMilliseconds : table.IntervalMilliseconds);
    }
  } catch (const HostFailure& failure) {
    poller.Control.Fail(failure);
  } catch (...) {  // out of AppendRead, or the host's own (out of memory and the like)
    poller.Control.Fail(HostFailure::HostFault("port " + std::to_string(poller.Port) + ": " +
                                               DescribeCurrentException()));
  }
}

}  // namespace

void AppendRows(const ModuleExports& module, int port, const std::vector<ChannelRow>& rows) {
  for (const ChannelRow& row : rows) {
    if (row.Port == port) AppendRow(module, row);
  }
}

void PollPorts(const ModuleExports& module, const PollPlan& plan, RequestAttribution& attribution,
               EventOutput& output, RunControl& control) {
  std::vector<std::thread> threads;
  threads.reserve(plan.Ports.size());
  std::atomic<std::size_t> running{plan.Ports.size()};
  for (int port : plan.Ports) {
    auto line = plan.Lines.find(port);
    ReopenableLine* reopenable = line == plan.Lines.end() ? nullptr : line->second;
    threads.emplace_back(
        [&module, &plan, &attribution, &output, &control, &running, port, reopenable] {
          PollPort(PortPoller{module, plan, attribution, output, control, port, reopenable});
          if (--running == 0) control.Notify();
        });
  }
  if (plan.Reload) {
    while (control.WaitForReloadOr([&running] { return running.load() == 0; })) {
      try {
        plan.Reload();
      } catch (const HostFailure& failure) {
        control.Fail(failure);
      } catch (...) {
        control.Fail(HostFailure::HostFault("reload: " + DescribeCurrentException()));
      }
    }
  }
  for (std::thread& thread : threads) thread.join();
}
