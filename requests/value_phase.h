// The value phase of a poll cycle: every value request of the cycle's batch, in batch order.
#pragma once

#include "driver/asciidrv.h"
#include "requests/request_list.h"

// Makes an empty ReplyCache of its own (only when the batch holds anything), then for each
// request makes a timed CRawData and runs the read-values command with the cache: the first
// request of a device exchanges "RD" with it, later ones of that device read the stored
// reply. A filled object goes to the host; a failed request (already reported by the
// command) has its object destroyed and the next request is served. An exception destroys
// the object in hand and passes on, dropping the rest of the batch.
//
// Each request is served once and dropped with the batch, so the command is handed the
// batch entry itself as its own copy: the entries are left with empty texts.
void ServeValueBatch(const HostServices& host, RequestList& batch);
