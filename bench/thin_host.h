// The thinnest host services that serve a poll cycle, for the benchmark programs: every
// read gives one fixed RD reply, a delivered object is deleted at once, a failure is
// counted, and the port is always granted. The service functions live in namespace
// thin_host_services, so that an instruction count can leave the host's own work out by
// that name.
#pragma once

#include "driver/asciidrv.h"
#include "platform/classlib/cstring.h"
#include "requests/channel_request.h"

namespace thin_host {

// The services, by argument position as Startup takes them.
extern const HostServices Services;

// The reply every ReadPortUntil gives from now on. REQUIRES: no cycle is running.
void SetReply(const CString& reply);
// The RD reply of device 1 with the value block 0607080910111213141516 (addresses 5 to 15).
CString DeviceOneReply();
// Failures reported since the start.
long Failures();

// A value request of device 1 for `port`, with a channel name as a host gives one.
ChannelRequest ValueRequest(int port, int key, int channelNumber);

}  // namespace thin_host
