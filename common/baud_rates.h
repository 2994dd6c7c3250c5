// The baud rates a serial line can be set to: the one table of them, for pollhost's
// serial ports and instrument-sim's served lines. Each program may offer a range of it
// (instrument-sim offers the speeds instruments of this kind run at).
#pragma once

#include <string>

// Whether the system can set a serial line to `baud`.
bool IsSupportedBaudRate(int baud);

// The supported rates (those that `offered` accepts, when given), joined by `separator`,
// for messages: "50, 75, ... 4000000".
std::string SupportedBaudRates(const std::string& separator, bool (*offered)(int baud) = nullptr);
