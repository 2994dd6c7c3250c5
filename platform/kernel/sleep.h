// Sleep: suspends the calling thread for `milliseconds` (0 yields), under the operating
// system's name for it. This build waits at least that long; Windows counts the wait in
// ticks of its system timer, so there a wait may end up to one tick early or late
// (sleep_test.cpp says what that costs).
#pragma once

#if defined(_WIN32)
#include <windows.h>  // the real Sleep
#else
void Sleep(unsigned long milliseconds);
#endif
