// pollhost scan: which devices of a line answer, asked through the module.
//
// Each device number of the list, in ascending order, gets one read-values request of
// channel 1005 (a byte at address 5, the first address an RD reply carries) and one
// DoRead. A device answers when the module delivers the value or reports anything but
// an empty reply ("读瞬时值命令返回数据为空。"), which is what a silent device number
// gives: a checksum error is a device that answered, badly. A device number whose reply
// the module did not accept (silence, a damaged reply) is asked again, up to --retries
// more times, so that a reply damaged once neither hides a device nor stands for it. The length of
// a device's value block is taken from the reply the port read, since the module only decodes
// fields of it. A device whose reply the module accepted is asked once more for its first
// bytes (channels 1005 up to 1012, as far as its block goes), all in one DoRead: one RD
// exchange, the module serving the rest from its reply cache.
#pragma once

#include <optional>
#include <string>

#include "host/commissioning/commissioning_lines.h"
#include "host/commissioning/commissioning_options.h"
#include "host/commissioning/port_session.h"

// The length of the value block an RD reply carries: the characters between "@", the
// device and the command letters (five) and the checksum and CR (three), two per byte.
int ValueBlockBytes(const std::string& reply);

// What the module's answer to device `device`'s request says, given the reply the port
// read: nothing for a silent device number.
std::optional<FoundDevice> JudgeScanAnswer(int device, const ModuleAnswer& answer,
                                           const std::string& reply);

// Runs the scan to its end or to Ctrl-C, printing each device that answered as it is
// found and the summary last. HostFailure (HostFault) for a module that does not load, a
// port that does not open or fails.
void RunScan(const std::string& modulePath, const ScanOptions& options);
