// The module's load and unload, called from the system's entry of a loaded library (one
// file per platform: module_entry_posix.cpp, module_entry_windows.cpp).
#pragma once

// Runs the load (module_entry.cpp) with the module's instance handle. True when it
// completed; false when it did not, and then everything it reached is already undone.
// Never lets an exception out: one here would end the host's process.
bool LoadModule(void* moduleHandle) noexcept;

// Undoes what the load did, newest first; does nothing for a load that failed or a module
// already unloaded, so a second call is harmless.
void UnloadModule() noexcept;
