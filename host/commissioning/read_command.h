// pollhost read: channels of one device, read once through the module.
//
// Every channel given is one request of that device (code 500, or 300 with --parameter),
// all appended and served by one DoRead: value channels share one read-values exchange,
// parameters are read one exchange each. The answers are shown in the order the
// channels were given, as the events of a polling run are (readable lines or JSON
// lines), each placed on its request by the order the module serves them (request_attribution.h).
#pragma once

#include <string>

#include "host/commissioning/commissioning_options.h"

// HostFailure: RequestsFailed when the module reported the failure of any read (every
// answer has been shown by then), HostFault for a module that does not load or a port
// that does not open or fails.
void RunRead(const std::string& modulePath, const ReadOptions& options);
