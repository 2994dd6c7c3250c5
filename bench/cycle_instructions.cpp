// Workloads for counting the module's instructions per poll cycle under callgrind
// (bench/cycle_instructions.sh runs them and prints the figures). Each case repeats one
// kind of cycle; the script counts only inside RunPollCycle (or the list phase) and leaves
// out the pause after each exchange and the host's own services, so the count divided by
// the number of cycles is what the module itself spends on one.
//
//   cycle-instructions one-request CYCLES           one value request per cycle (one RD)
//   cycle-instructions cached CYCLES REQUESTS       REQUESTS value requests of one device
//   cycle-instructions list-phase QUEUED ROUNDS     one port's requests taken out of QUEUED
//                                                   requests spread over 100 ports
//
// Run alone it does the same work and prints nothing but a warning when requests failed.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bench/thin_host.h"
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
               "       cycle-instructions list-phase QUEUED ROUNDS\n");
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
  } else {
    return Usage();
  }
  DeleteCriticalSection(&state.DriverLock);
  if (thin_host::Failures() != 0) {
    std::fprintf(stderr, "warning: %ld requests failed\n", thin_host::Failures());
  }
  return 0;
}
