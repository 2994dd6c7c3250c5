// The poll cycle: one DoRead for one port.
#pragma once

#include "driver/asciidrv.h"
#include "requests/scheduling_state.h"

// Returns 1 at once when both lists are empty (read without the lock, which is not
// touched). Otherwise tries DriverLock without waiting: busy, it returns 0 and nothing is
// taken. Holding the lock, it moves every request of `port` out of ValueList and then
// ParameterList into batches of its own (newest first; other ports' requests stay, in
// order), and releases the lock before any host call. Then it serves the parameter batch
// and then the value batch and returns 1. Single failures are reported by the commands and
// do not stop the cycle; an exception ends it and passes on (with the lock released, the
// object in hand destroyed, and the cycle's remaining requests dropped).
int RunPollCycle(const HostServices& host, SchedulingState& state, int port);

// The cycle's list phase: every request of `port` moved out of ValueList into
// `valueBatch`, then out of ParameterList into `parameterBatch`. REQUIRES: DriverLock held.
// Out of memory raises the memory exception with that list unchanged (requests already
// moved into the value batch stay there).
void TakeRequestsOfPort(SchedulingState& state, int port, RequestList& valueBatch,
                        RequestList& parameterBatch);
