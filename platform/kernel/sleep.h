// Sleep: suspends the calling thread for at least `milliseconds` (0 yields), under the
// operating system's name for it.
#pragma once

#if defined(_WIN32)
#include <windows.h>  // the real Sleep
#else
void Sleep(unsigned long milliseconds);
#endif
