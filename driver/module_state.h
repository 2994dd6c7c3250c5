// The module-level state: one instance per loaded module, made at load and released at
// unload by the module entry (module_entry.cpp) in a fixed order, never by the order of
// static initialisation.
#pragma once

#include "driver/asciidrv.h"
#include "requests/scheduling_state.h"

// The host's services as Startup stored them (all null before the first Startup).
HostServices& ModuleHostServices();

// The request lists, DriverLock and ReadBackOff. REQUIRES: ModuleIsUsable().
SchedulingState& ModuleScheduling();

// False when the load could not complete (the class library refused the module's
// registration, or memory ran out while loading). Such a module cannot be unloaded by its
// load failing, as on the platform it is written for, so its exports stay inert instead.
bool ModuleIsUsable();
