// The data object a poll cycle makes for one request, and its hand-over to the host.
#pragma once

#include <memory>

#include "dataobjects/raw_data.h"
#include "driver/asciidrv.h"
#include "requests/channel_request.h"

// A new CRawData (from the shared allocator, through CObject's operator new) keyed with the
// request's ChannelKey and stamped with the host's GetTime, called once, before the exchange
// that fills it. The cycle owns it until DeliverRawData; if the owner goes out of scope
// first (the command failed, or an exception passes), the object is destroyed with every
// value it holds.
std::unique_ptr<CRawData> MakeTimedRawData(const HostServices& host, const ChannelRequest& request);

// Hands the object to the host, which owns it from then on.
void DeliverRawData(const HostServices& host, std::unique_ptr<CRawData> data);
