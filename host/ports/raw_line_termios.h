// The termios settings of a line that pollhost polls (POSIX).
//
// Raw: bytes pass unchanged both ways (no echo, no signals, no CR/NL mapping, no
// stripping), the receiver on, the modem control lines ignored (CLOCAL), and a read
// returns whatever has arrived (VMIN and VTIME 0; the port waits in poll() itself). Data
// bits, parity and stop bits are the line's framing; with parity on, input parity is
// checked and a byte that fails it is dropped (INPCK and IGNPAR), so that its reply fails
// the reply check instead of carrying a wrong character. Flow control is
// CRTSCTS for rtscts, IXON and IXOFF for xonxoff, neither for none.
#pragma once

#include <termios.h>

#include "host/ports/serial_line_settings.h"

// Makes `settings` (as the line had them) the raw settings of `line`. False when the
// system has no constant for its baud rate.
bool MakeRawLineSettings(const SerialLineSettings& line, termios* settings);
