// The termios side of the baud-rate table, for the code that sets a line up; everything
// else asks baud_rates.h, which needs no system header.
#pragma once

#include <termios.h>

#include "common/baud_rates.h"

// The termios constant for `baud`; false when the system has none.
bool TermiosSpeed(int baud, speed_t* speed);
