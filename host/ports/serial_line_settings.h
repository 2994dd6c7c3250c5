// How a serial line is framed and paced, as a person writes it.
//
// FRAMING, the part after the baud rate in a port argument (ID=DEVICE@BAUD,FRAMING), is
// three characters: data bits (7 or 8), parity (N none, E even, O odd) and stop bits
// (1 or 2): "8N1" (the default), "7E1", "8O2". Upper or lower case.
// Flow control (--flow) is none (the default), rtscts (hardware, RTS and CTS) or xonxoff
// (software, XON and XOFF bytes): instruments of this kind talk plain ASCII frames, which
// never contain XON or XOFF, so software flow control cannot cut a frame.
#pragma once

#include <optional>
#include <string>

struct SerialFraming {
  int DataBits = 8;   // 7 or 8
  char Parity = 'N';  // 'N', 'E' or 'O'
  int StopBits = 1;   // 1 or 2
};

enum class FlowControl { None, RtsCts, XonXoff };

struct SerialLineSettings {
  int Baud = 9600;
  SerialFraming Framing;
  FlowControl Flow = FlowControl::None;
};

// "8N1" and the like; nothing when the text is not a framing.
std::optional<SerialFraming> ParseFraming(const std::string& text);
std::string FramingText(const SerialFraming& framing);

// "none", "rtscts" or "xonxoff"; nothing for any other text.
std::optional<FlowControl> ParseFlowControl(const std::string& text);
const char* FlowControlName(FlowControl flow);
