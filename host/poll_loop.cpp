#include "host/poll_loop.h"

#include <chrono>
#include <cstring>
#include <exception>
#include <thread>

#include "host/module/host_services.h"
#include "host/ports/port_backend.h"
#include "host/base/text_encoding.h"
#include "platform/classlib/exceptions.h"

namespace {

constexpr char kReadBackFunction[] = "SetParaReadBack";
constexpr unsigned int kMostDriverFunctions = 256;  // bounds the look-up by name
constexpr int kBusyRetryMilliseconds = 1;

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
  while (true) {
    int result;
    {
      CurrentPort current(port);
      result = module.DoRead(port);
    }
    output.CycleEnded(port, cycle, result);
    if (result != 0) return true;
    if (std::chrono::steady_clock::now() >= giveUp) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(kBusyRetryMilliseconds));
  }
}

void PollPort(const ModuleExports& module, const PollPlan& plan, int port, EventOutput& output,
              RunControl& control) {
  try {
    for (int cycle = 1; plan.Cycles == 0 || cycle <= plan.Cycles; ++cycle) {
      if (control.StopRequested()) return;
      AppendRows(module, port, plan.Rows);
      if (!ServeCycle(module, port, cycle, plan.BusyLimitMilliseconds, output)) {
        control.Fail("port " + std::to_string(port) + ": the driver stayed busy for " +
                     std::to_string(plan.BusyLimitMilliseconds) + " ms");
        return;
      }
      if (cycle == plan.Cycles) return;
      if (plan.IntervalMilliseconds > 0) control.WaitForStop(plan.IntervalMilliseconds);
    }
  } catch (const OutputFailure& failure) {
    control.Fail(failure.what());  // the output is every port's: no port to name
  } catch (...) {
    control.Fail("port " + std::to_string(port) + ": " + DescribeCurrentException());
  }
}

}  // namespace

void RunPolling(const ModuleExports& module, const PollPlan& plan, EventOutput& output,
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

bool SetParameterReadBack(const ModuleExports& module, bool readBack, std::string* error) {
  for (unsigned int index = 0; index < kMostDriverFunctions; ++index) {
    char name[1024] = {};
    char display[1024] = {};
    int number = 0;
    if (module.GetFunctionNames(name, display, &number, index) == 0) break;
    if (std::strcmp(name, kReadBackFunction) != 0) continue;
    // SetParaReadBack's argument: 1 switches the read-back off, 0 on.
    const double argument = readBack ? 0.0 : 1.0;
    DriverFunctionArguments block{1, 0, 0, 0, &argument};
    char message[1024] = {};
    if (module.DoFunction(0, number, 0, 0, &block, message) == 0) {
      *error = std::string("the module refused its function ") + kReadBackFunction;
      return false;
    }
    if (message[0] != '\0') {
      *error = std::string(kReadBackFunction) + ": " + GbkToUtf8(message);
      while (!error->empty() && error->back() == '\n') error->pop_back();
      return false;
    }
    return true;
  }
  *error = std::string("the module offers no function ") + kReadBackFunction;
  return false;
}

std::string DescribeCurrentException() {
  try {
    throw;
  } catch (CException* exception) {
    std::string text = "the module raised ";
    const CRuntimeClass* record = exception->GetRuntimeClass();
    text += record != nullptr ? record->m_lpszClassName : "a class library exception";
    if (exception->IsKindOf(RUNTIME_CLASS(CFileException))) {
      text += " (cause " + std::to_string(static_cast<CFileException*>(exception)->m_cause) + ")";
    }
    exception->Delete();
    return text;
  } catch (const PortFailure& failure) {
    return failure.what();
  } catch (const std::exception& exception) {
    return exception.what();
  } catch (...) {
    return "an unknown exception left the module";
  }
}
