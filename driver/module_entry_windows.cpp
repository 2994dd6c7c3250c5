// The module's entry on Windows: DllMain. The load runs on DLL_PROCESS_ATTACH with the
// module's instance handle; when it does not complete, DllMain answers FALSE and the
// host's LoadLibrary fails. The unload runs on DLL_PROCESS_DETACH, which also follows a
// refused attach (the load has already undone itself then, so it finds nothing to undo).
// Thread attach and detach need no work.
//
// DllMain runs under the system's loader lock: the load only allocates and links records
// into the class library, and loads, starts and waits for nothing.
#include <windows.h>

#include "driver/module_entry.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID /*reserved*/) {
  switch (reason) {
    case DLL_PROCESS_ATTACH:
      return LoadModule(instance) ? TRUE : FALSE;
    case DLL_PROCESS_DETACH:
      UnloadModule();
      return TRUE;
    default:
      return TRUE;
  }
}
