// The system's calls for a library loaded at run time, as a host uses them for the module:
// dlopen, dlsym and dlclose on Linux; LoadLibrary, GetProcAddress and FreeLibrary on
// Windows. The reference host's loader and the module's own tests both use these, so that
// the module is loaded the same way everywhere.
#pragma once

#include <string>

#if defined(_WIN32)
#include <windows.h>

#include "host/base/windows_error_text.h"
#else
#include <dlfcn.h>
#endif

// Loads the library (its load code runs now); null when the system refused it.
inline void* OpenModuleLibrary(const char* path) {
#if defined(_WIN32)
  return reinterpret_cast<void*>(LoadLibraryA(path));
#else
  return dlopen(path, RTLD_NOW | RTLD_LOCAL);
#endif
}

// The address of an exported name; null when the library does not export it.
inline void* FindModuleExport(void* library, const char* name) {
#if defined(_WIN32)
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
#else
  return dlsym(library, name);
#endif
}

// Unloads the library (its unload code runs now); false when the system refused.
inline bool CloseModuleLibrary(void* library) {
#if defined(_WIN32)
  return FreeLibrary(static_cast<HMODULE>(library)) != 0;
#else
  return dlclose(library) == 0;
#endif
}

// Why the last of these calls failed, in the system's words; on Windows, `path` is the file
// the text names where it has an insert for one ("Bad EXE format for %1").
inline std::string ModuleLibraryError(const std::string& path = std::string()) {
#if defined(_WIN32)
  return WindowsErrorText(GetLastError(), path);
#else
  (void)path;  // dlerror's text names the file itself
  const char* reason = dlerror();
  return reason != nullptr ? reason : "";
#endif
}
