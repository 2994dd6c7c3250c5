// pollhost write: one parameter of one device written through the module.
//
// The value is checked as a channel table's write value is, before the module is even
// loaded, so that a value its channel cannot carry never reaches the line. Then one
// request (code 300, write 1) and one DoRead: the module writes the parameter and, with
// the read-back on (the module's default), reads it back and delivers the value the
// instrument now holds. With the read-back off a successful write ends in no answer at
// all, and the host shows what it wrote.
#pragma once

#include <string>

#include "host/commissioning/commissioning_options.h"

// HostFailure: BadUse for a value its channel cannot carry (nothing sent), RequestsFailed
// when the module reported the write or its read-back as failed (shown by then),
// HostFault for a module that does not load or a port that does not open or fails.
void RunWrite(const std::string& modulePath, const WriteOptions& options);
