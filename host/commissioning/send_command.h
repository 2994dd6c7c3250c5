// pollhost send: one frame out on a line and the reply shown, for commissioning and
// debugging a line without the module.
//
// The frame goes out as a polling run would send it (the port opened and wrapped as a
// run's: reply matching, the frame trace; see frame_text.h for the forms a frame is
// typed in): the line's stale input is discarded, the frame written, and the reply read
// up to its CR within the time-out. The reply is shown as text (escaped as the frame
// trace escapes it) and as a hex dump with its ASCII beside, with its checksum verdict
// (the module's rule) and, for RD and RE replies, its fields:
//     port 1 > @01RD17\r
//     port 1 < @01RD002C01000005AC...60\r  (41 bytes in 12 ms)
//       0000  40 30 31 52 44 30 30 32  43 30 31 30 30 30 30 30  |@01RD002C0100000|
//       ...
//     checksum 60, correct
//     RD reply of device 01: 36 bytes, addresses 5-40
//           5: 00 2C 01 00 00 05 AC 00  00 00 00 00 00 00 00 00
//          21: ...
// With --json, one line:
//     {"event":"reply","port":1,"sent":"@01RD17\\r","reply":"@01RD...60\\r",
//      "hex":"40 30 ...","bytes":41,"terminated":true,"elapsed":0.012,"checksum":"60",
//      "computed":"60","correct":true,"device":"01","command":"RD","block":[0,44,...]}
// ("block" for an RD reply whose data are whole hex bytes, "width" and "value" for an RE
// reply's value; the texts escaped as the trace's text form escapes them).
#pragma once

#include <string>

#include "host/commissioning/commissioning_options.h"

// One frame sent and what the read handed over.
struct SentExchange {
  int Port = 0;
  std::string Sent;
  std::string Reply;
  bool Terminated = false;  // the read ended at the reply's CR
  double Seconds = 0;       // from the write to the end of the read
  int TimeoutMilliseconds = 0;
};

// A reply came and its checksum is the one its body gives.
bool ExchangeSucceeded(const SentExchange& exchange);
// The readable lines, each ending in a line end.
std::string ReadableExchange(const SentExchange& exchange);
std::string JsonExchange(const SentExchange& exchange);

// HostFailure: RequestsFailed for no reply or one whose checksum is wrong (shown by
// then), HostFault for a port that does not open or fails.
void RunSend(const SendOptions& options);
