// The module's driver functions, as a host calls them: looked up by name through
// GetFunctionNames (their numbers are the module's own business), called through
// DoFunction with an argument block.
#pragma once

#include "host/module/module_loader.h"

// Switches the read-back after parameter writes through the driver function
// SetParaReadBack. HostFailure (HostFault) when the module has no such function, refuses
// the call or answers with a message.
void SetParameterReadBack(const ModuleExports& module, bool readBack);
