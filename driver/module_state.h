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
// registration, or memory ran out while loading). The failed load has already released what
// it made and handed the class library's collection back to the host, so none of the
// module's classes is registered. On Windows DllMain then refuses the load and no export is
// ever reached. A Linux load function cannot make the load itself fail, so there such a
// module stays loaded with inert exports: Startup and Shutdown do nothing, AppendRead queues
// nothing (and answers 1), DoRead serves nothing (1), DoFunction answers 0; GetVer,
// SetLoadedParams and GetFunctionNames work as ever.
bool ModuleIsUsable();
