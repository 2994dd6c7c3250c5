/*
 * Serves a batch of parameter requests one by one: an optional write, then a read whose filled
 * object goes to the host.
 */
#include "requests/parameter_phase.h"

#include "protocol/read_parameter.h"
#include "protocol/write_parameter.h"
#include "requests/timed_raw_data.h"

void ServeParameterBatch(const HostServices& host, RequestList& batch,
                         const std::atomic<unsigned char>& readBackOff) {
  for (int index = 0; index < batch.GetSize(); ++index) {
    ChannelRequest& request = batch.ElementAt(index);
    if (request.WriteFlag != 0) {
      if (!WriteParameter(host, request)) continue;
      // Only reached after a write, so a plain read request is served whatever the switch says.
      if (readBackOff.load(std::memory_order_acquire) == 1) continue;
    }
    std::unique_ptr<CRawData> data = MakeTimedRawData(host, request);
    if (ReadParameter(host, *data, std::move(request))) DeliverRawData(host, std::move(data));
  }
}
