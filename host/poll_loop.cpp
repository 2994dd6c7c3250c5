#include "host/poll_loop.h"

#include <chrono>
#include <exception>
#include <thread>

#include "host/base/exception_description.h"
#include "host/module/host_services.h"

namespace {

// How long a thread that found the driver busy waits before it calls DoRead again: short,
// since the other port's DoRead usually finishes within a frame's time.
constexpr int BusyRetryMilliseconds = 1;

void AppendRows(const ModuleExports& module, int port, const std::vector<ChannelRow>& rows) {
  for (const ChannelRow& row : rows) {
    if (row.Port == port) AppendRow(module, row);
  }
}

// Calls DoRead until it runs. False when the driver stayed busy past the limit.
bool ServeCycle(const ModuleExports& module, int port, int cycle, int busyLimitMilliseconds,
                EventOutput& output) {
  auto giveUp = std::chrono::steady_clock::now() + std::chrono::milliseconds(busyLimitMilliseconds);
  while (true) {
    const int result = DoReadOnPort(module, port);
    output.CycleEnded(port, cycle, result);  // a failure here is the output's, not the port's
    if (result != 0) return true;
    if (std::chrono::steady_clock::now() >= giveUp) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(BusyRetryMilliseconds));
  }
}

void PollPort(const ModuleExports& module, const PollPlan& plan, int port, EventOutput& output,
              RunControl& control) {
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

void AppendRow(const ModuleExports& module, const ChannelRow& row) {
  module.AppendRead(row.Port, row.Key, row.Device, row.Code, row.Channel, 0, 0, 0, 0,
                    row.ValueGbk.c_str(), "", row.Write, "", row.NameGbk.c_str());
}

int DoReadOnPort(const ModuleExports& module, int port) {
  try {
    CurrentPort current(port);
    return module.DoRead(port);
  } catch (...) {
    throw HostFailure::HostFault("port " + std::to_string(port) + ": " +
                                 DescribeCurrentException());
  }
}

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
