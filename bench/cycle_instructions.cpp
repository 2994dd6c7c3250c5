// Workloads for counting the module's instructions per poll cycle under callgrind
// (bench/cycle_instructions.sh runs them and prints the figures). Each case repeats one
// kind of cycle; the script counts only inside RunPollCycle (or the list phase, or
// AppendRead) and leaves out the pause after each exchange and the host's own services, so
// the count divided by the number of cycles (or calls) is what the module itself spends on
// one.
//
//   cycle-instructions one-request CYCLES           one value request per cycle (one RD)
//   cycle-instructions cached CYCLES REQUESTS       REQUESTS value requests of one device
//   cycle-instructions list-phase QUEUED ROUNDS     one port's requests taken out of QUEUED
//                                                   requests spread over 100 ports
//   cycle-instructions append-read MODULE CYCLES CHANNELS
//                                                   the built module loaded as a host loads
//                                                   it; each cycle appends CHANNELS value
//                                                   requests through its AppendRead export
//                                                   (texts as a host passes them: "" and a
//                                                   short name), then one DoRead serves them
//
// Run alone it does the same work and prints nothing but a warning when requests failed.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/thin_host.h"
#include "driver/asciidrv.h"
#include "requests/poll_cycle.h"

namespace {

constexpr int PortCount = 100;

void ValueCycles(SchedulingState& state, long cycles, int requestsPerCycle) {
  for (long cycle = 0; cycle < cycles; ++cycle) {
    for (int index = 0; index < requestsPerCycle; ++index) {
      state.ValueList.Add(thin_host::ValueRequest(7, index, 1005 + index % 8));
    }
    RunPollCycle(thin_host::Services, state, 7);
  }
}

// Each round takes one port's requests and queues them again, so the list keeps its length.
void ListPhaseRounds(SchedulingState& state, int queued, long rounds) {
  for (int index = 0; index < queued; ++index) {
    state.ValueList.Add(thin_host::ValueRequest(index % PortCount, index, 1005));
  }
  for (long round = 0; round < rounds; ++round) {
    RequestList valueBatch;
    RequestList parameterBatch;
    EnterCriticalSection(&state.DriverLock);
    TakeRequestsOfPort(state, static_cast<int>(round % PortCount), valueBatch, parameterBatch);
    LeaveCriticalSection(&state.DriverLock);
    for (int index = 0; index < valueBatch.GetSize(); ++index) {
      state.ValueList.Add(valueBatch.GetAt(index));
    }
  }
  state.ValueList.SetSize(0);
}

template <class Export>
Export FindExport(void* module, const char* name) {
  void* address = dlsym(module, name);
  if (address == nullptr) {
    std::fprintf(stderr, "cycle-instructions: the module has no export %s\n", name);
    std::exit(1);
  }
  return reinterpret_cast<Export>(address);
}

// The 64-channel cycle of a host, through the exports: only AppendRead is counted.
void AppendReadCycles(const char* modulePath, long cycles, int channels) {
  void* module = dlopen(modulePath, RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) {
    std::fprintf(stderr, "cycle-instructions: cannot load %s: %s\n", modulePath, dlerror());
    std::exit(1);
  }
  const auto startup = FindExport<StartupExport>(module, "Startup");
  const auto shutdown = FindExport<ShutdownExport>(module, "Shutdown");
  const auto appendRead = FindExport<AppendReadExport>(module, "AppendRead");
  const auto doRead = FindExport<DoReadExport>(module, "DoRead");
  const HostServices& host = thin_host::Services;
  startup(host.DeliverData, host.GetTime, host.ReportError, host.Slot4, host.WritePort, host.Slot6,
          host.ReadPortUntil, host.PreparePort, host.LockPort, host.Slot10, host.Slot11);
  std::vector<std::string> names;
  for (int channel = 0; channel < channels; ++channel) {
    names.push_back("c" + std::to_string(channel + 1));
  }
  for (long cycle = 0; cycle < cycles; ++cycle) {
    for (int channel = 0; channel < channels; ++channel) {
      appendRead(7, channel + 1, 1, ValueRequestCode, 1005 + channel % 8, 0, 0, 0, 0, "", "", 0, "",
                 names[static_cast<std::size_t>(channel)].c_str());
    }
    doRead(7);
  }
  shutdown();
  dlclose(module);
}

long Count(const char* text) {
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || value <= 0) {
    std::fprintf(stderr, "cycle-instructions: '%s' is not a positive count\n", text);
    std::exit(2);
  }
  return value;
}

int Usage() {
  std::fprintf(stderr,
               "usage: cycle-instructions one-request CYCLES\n"
               "       cycle-instructions cached CYCLES REQUESTS\n"
               "       cycle-instructions list-phase QUEUED ROUNDS\n"
               "       cycle-instructions append-read MODULE CYCLES CHANNELS\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return Usage();
  const char* workload = argv[1];
  thin_host::SetReply(thin_host::DeviceOneReply());
  SchedulingState state;
  InitializeCriticalSection(&state.DriverLock);
  if (std::strcmp(workload, "one-request") == 0 && argc == 3) {
    ValueCycles(state, Count(argv[2]), 1);
  } else if (std::strcmp(workload, "cached") == 0 && argc == 4) {
    ValueCycles(state, Count(argv[2]), static_cast<int>(Count(argv[3])));
  } else if (std::strcmp(workload, "list-phase") == 0 && argc == 4) {
    ListPhaseRounds(state, static_cast<int>(Count(argv[2])), Count(argv[3]));
  } else if (std::strcmp(workload, "append-read") == 0 && argc == 5) {
    AppendReadCycles(argv[2], Count(argv[3]), static_cast<int>(Count(argv[4])));
  } else {
    return Usage();
  }
  DeleteCriticalSection(&state.DriverLock);
  if (thin_host::Failures() != 0) {
    std::fprintf(stderr, "warning: %ld requests failed\n", thin_host::Failures());
  }
  return 0;
}
