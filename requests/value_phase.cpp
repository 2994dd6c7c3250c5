/*
 * Serves value requests in batch order, with one reply cache shared by the batch so that a
 * device's later requests can reuse its reply.
 */
#include "requests/value_phase.h"

#include "protocol/read_values.h"
#include "protocol/reply_cache.h"
#include "requests/timed_raw_data.h"

void ServeValueBatch(const HostServices& host, RequestList& batch) {
  if (batch.GetSize() == 0) return;
  // Local to this call, so each batch starts with a fresh cache.
  ReplyCache cache;
  for (int index = 0; index < batch.GetSize(); ++index) {
    ChannelRequest& request = batch.ElementAt(index);
    std::unique_ptr<CRawData> data = MakeTimedRawData(host, request);
    ReplyCacheSlot* slot = ReplyCacheSlotFor(cache, request.DeviceNumber);
    if (ReadValues(host, *data, std::move(request), cache.ReplyCacheFlags, slot)) {
      DeliverRawData(host, std::move(data));
    }
  }
}
