#include "requests/value_phase.h"

#include "protocol/read_values.h"
#include "protocol/reply_cache.h"
#include "requests/timed_raw_data.h"

void ServeValueBatch(const HostServices& host, const RequestList& batch) {
  if (batch.GetSize() == 0) return;
  ReplyCache cache{};
  ClearReplyCache(cache);
  for (int index = 0; index < batch.GetSize(); ++index) {
    const ChannelRequest request = batch.GetAt(index);
    std::unique_ptr<CRawData> data = MakeTimedRawData(host, request);
    if (ReadValues(host, *data, request, cache.ReplyCacheFlags,
                   ReplyCacheSlotFor(cache, request.DeviceNumber))) {
      DeliverRawData(host, std::move(data));
    }
  }
}
