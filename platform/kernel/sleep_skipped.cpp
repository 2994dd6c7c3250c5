// Sleep for the fuzz configuration only: returns at once. The module pauses 1 ms after
// every port exchange, which would hold a fuzz target to well under a thousand exchanges a
// second; no fuzz target relies on time passing. The product and every tested
// configuration build sleep.cpp instead (platform/kernel/CMakeLists.txt chooses).
#include "platform/kernel/sleep.h"

void Sleep(unsigned long) {}
