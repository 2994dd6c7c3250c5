// Sleep: suspends the calling thread for at least `milliseconds` (0 yields), under the
// operating system's name for it.
#pragma once

void Sleep(unsigned long milliseconds);
