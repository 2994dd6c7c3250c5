/*
 * Makes the data object of one request and later gives it away.
 */
#include "requests/timed_raw_data.h"

std::unique_ptr<CRawData> MakeTimedRawData(const HostServices& host,
                                           const ChannelRequest& request) {
  std::unique_ptr<CRawData> data(new CRawData);
  data->ChannelKey = request.ChannelKey;
  data->Time = host.GetTime();
  return data;
}

void DeliverRawData(const HostServices& host, std::unique_ptr<CRawData> data) {
  // release() ends the ownership before the call, so nothing here destroys the object.
  host.DeliverData(data.release(), 0);
}
