// Port arguments: what one --port says, read and written back as text.
//
// A port argument is ID=sim (the embedded simulated instruments, a bank of their own per
// port) or ID=DEVICE[@BAUD[,FRAMING]] (a serial device, 9600 baud and 8N1 unless given;
// FRAMING as serial_line_settings.h describes it: /dev/ttyUSB0@9600,8N1, or COM5 on
// Windows). ID is a 32-bit decimal integer; BAUD one of the supported rates. Refusals
// quote the argument as common/quoted_input.h does.
#pragma once

#include <optional>
#include <string>

#include "host/ports/reply_matching.h"
#include "host/ports/serial_line_settings.h"

// One --port: ID=sim, or ID=DEVICE[@BAUD[,FRAMING]].
struct PortArgument {
  int Id = 0;
  bool Simulated = false;
  std::string Device;                    // serial ports only
  int Baud = 9600;                       // serial ports only
  SerialFraming Framing;                 // serial ports only
  FlowControl Flow = FlowControl::None;  // serial ports only; not part of the argument (--flow)
  std::string Text;                      // the argument as given, for messages
  // What a config's [ports.ID] table sets for this port alone (config_file.h); unset:
  // the run's --timeout, --settle, --reply-match, --flow.
  std::optional<int> TimeoutMilliseconds;
  std::optional<int> SettleMilliseconds;
  std::optional<ReplyMatch> ReplyMatching;
  std::optional<FlowControl> OwnFlow;
};

// Reads one --port value. HostFailure (BadUse) saying what is wrong with it.
PortArgument ParsePortArgument(const std::string& text);

// "sim" or "DEVICE@BAUD,FRAMING" (",FLOW" after it when there is flow control), for
// messages (without the ID).
std::string PortTargetText(const PortArgument& port);
