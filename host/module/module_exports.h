// The module's eight exports as a host holds them once it has found them by name, and the
// one place that spells out Startup's eleven arguments. Header-only, so that the module's
// own end-to-end tests hold the exports the same way without linking the reference host.
#pragma once

#include "driver/asciidrv.h"

struct ModuleExports {
  StartupExport Startup = nullptr;
  ShutdownExport Shutdown = nullptr;
  GetVerExport GetVer = nullptr;
  SetLoadedParamsExport SetLoadedParams = nullptr;
  GetFunctionNamesExport GetFunctionNames = nullptr;
  DoFunctionExport DoFunction = nullptr;
  AppendReadExport AppendRead = nullptr;
  DoReadExport DoRead = nullptr;

  // Startup with the services of `services`, in their slot order.
  void Start(const HostServices& services) const {
    Startup(services.DeliverData, services.GetTime, services.ReportError, services.Slot4,
            services.WritePort, services.Slot6, services.ReadPortUntil, services.PreparePort,
            services.LockPort, services.Slot10, services.Slot11);
  }
};
