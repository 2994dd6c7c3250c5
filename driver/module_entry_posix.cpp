// The module's entry on Linux: a load function and an unload function of the shared
// object. A load function has no way to refuse the load, so a failed load leaves the module
// loaded and inert (module_state.h).
#include <dlfcn.h>

#include "driver/module_entry.h"

namespace {

// Any object of the module serves to find the module's own base address.
const char moduleMarker = 0;

// The module's instance handle: the base address it was loaded at.
void* ModuleHandle() {
  Dl_info info{};
  if (dladdr(&moduleMarker, &info) == 0) return nullptr;
  return info.dli_fbase;
}

__attribute__((constructor)) void LoadOnOpen() { LoadModule(ModuleHandle()); }

__attribute__((destructor)) void UnloadOnClose() { UnloadModule(); }

}  // namespace
