#include "host/poll_loop.h"

#if defined(__linux__)
#include <sys/prctl.h>
#endif

#include <algorithm>
#include <chrono>
#include <exception>
#include <thread>

#include "host/base/exception_description.h"
#include "host/module/host_services.h"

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

void AppendRows(const ModuleExports& module, int port, const std::vector<ChannelRow>& rows) {
  for (const ChannelRow& row : rows) {
    if (row.Port != port) continue;
    module.AppendRead(row.Port, row.Key, row.Device, row.Code, row.Channel, 0, 0, 0, 0,
                      row.ValueGbk.c_str(), "", row.Write, "", row.NameGbk.c_str());
  }
}

// Calls DoRead until it runs. False when the driver stayed busy past the limit.
bool ServeCycle(const ModuleExports& module, int port, int cycle, int busyLimitMilliseconds,
                EventOutput& output) {
  auto giveUp = std::chrono::steady_clock::now() + std::chrono::milliseconds(busyLimitMilliseconds);
  std::chrono::microseconds retry = FirstBusyRetry;
  while (true) {
    int result;
    try {
      CurrentPort current(port);
      result = module.DoRead(port);
    } catch (...) {
      throw HostFailure::HostFault("port " + std::to_string(port) + ": " +
                                   DescribeCurrentException());
    }
    output.CycleEnded(port, cycle, result);  // a failure here is the output's, not the port's
    if (result != 0) return true;
    if (std::chrono::steady_clock::now() >= giveUp) return false;
    std::this_thread::sleep_for(retry);
    retry = std::min(retry * 2, LongestBusyRetry);
  }
}

void PollPort(const ModuleExports& module, const PollPlan& plan, int port, EventOutput& output,
              RunControl& control) {
  AskForFineTimerSlack();
  try {
    for (int cycle = 1; plan.Cycles == 0 || cycle <= plan.Cycles; ++cycle) {
      if (control.StopRequested()) return;
      AppendRows(module, port, plan.Rows);
      if (!ServeCycle(module, port, cycle, plan.BusyLimitMilliseconds, output)) {
        throw HostFailure::HostFault("port " + std::to_string(port) +
                                     ": the driver stayed busy for " +
                                     std::to_string(plan.BusyLimitMilliseconds) + " ms");
      }
      if (cycle == plan.Cycles) return;
      if (plan.IntervalMilliseconds > 0) control.WaitForStop(plan.IntervalMilliseconds);
    }
  } catch (const HostFailure& failure) {
    control.Fail(failure);
  } catch (...) {  // out of AppendRead, or the host's own (out of memory and the like)
    control.Fail(
        HostFailure::HostFault("port " + std::to_string(port) + ": " + DescribeCurrentException()));
  }
}

}  // namespace

void PollPorts(const ModuleExports& module, const PollPlan& plan, EventOutput& output,
               RunControl& control) {
  std::vector<std::thread> threads;
  threads.reserve(plan.Ports.size());
  for (int port : plan.Ports) {
    threads.emplace_back([&module, &plan, port, &output, &control] {
      PollPort(module, plan, port, output, control);
    });
  }
  for (std::thread& thread : threads) thread.join();
}
