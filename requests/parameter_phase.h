// The parameter phase of a poll cycle: every parameter request of the cycle's batch, in
// batch order, before any value request of the cycle.
#pragma once

#include <atomic>

#include "driver/asciidrv.h"
#include "requests/request_list.h"

// For each request: when its WriteFlag is non-zero, the write-parameter command runs first;
// a failed write ends the request, and so does a successful one while `readBackOff` is 1
// (read afresh after every successful write, so a switch made meanwhile applies to the
// writes that follow). Otherwise a timed CRawData is made (after the write, before the read
// exchange) and the read-parameter command fills it: filled, it goes to the host; failed
// (already reported), it is destroyed and the next request is served. An exception destroys
// the object in hand and passes on, dropping the rest of the batch.
//
// Each command gets its own copy of the request: the write a copy of the batch entry, the
// read (the entry's last use) the entry itself, which is left with empty texts.
void ServeParameterBatch(const HostServices& host, RequestList& batch,
                         const std::atomic<unsigned char>& readBackOff);
