/*
 * Moves one port's queued requests into local batches under a briefly held lock, then serves them
 * after releasing it, parameters before values.
 */
#include "requests/poll_cycle.h"

#include "requests/parameter_phase.h"
#include "requests/value_phase.h"

void TakeRequestsOfPort(SchedulingState& state, int port, RequestList& valueBatch,
                        RequestList& parameterBatch) {
  state.ValueList.TakeRequestsOfPort(port, valueBatch);
  state.ParameterList.TakeRequestsOfPort(port, parameterBatch);
}

int RunPollCycle(const HostServices& host, SchedulingState& state, int port) {
  // A stale answer here only leaves requests for the next cycle.
  if (state.ValueList.SizeUnlocked() == 0 && state.ParameterList.SizeUnlocked() == 0) return 1;

  RequestList valueBatch;
  RequestList parameterBatch;
  if (!TryEnterCriticalSection(&state.DriverLock)) return 0;
  {
    // Constructed only once the lock is taken, because its destructor leaves unconditionally; the
    // scope closes before the batches are served.
    CriticalSectionExit leave(state.DriverLock);
    TakeRequestsOfPort(state, port, valueBatch, parameterBatch);
  }

  ServeParameterBatch(host, parameterBatch, state.ReadBackOff);
  ServeValueBatch(host, valueBatch);
  return 1;
}
