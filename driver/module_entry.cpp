// Module load and unload.
//
// Load, in this order:
//   1. the class library sets aside its lists of classes, so that this module's classes are
//      collected separately (AfxSaveModuleClassLists), before any module-level object exists;
//   2. ValueList, then ParameterList (both empty), then the data-object support (class
//      registration and the I/O type names);
//   3. registration as an extension module with the module's handle, then a
//      CDynLinkLibrary, through which hosts find the module's classes by name.
// Unload undoes what the load did, in reverse: deregistration (AfxTermExtensionModule, not
// the system libraries), the data-object support, the lists (releasing what they hold).
//
// The objects live in static storage and are constructed here explicitly, so their order
// never depends on the order in which the linker runs the module's static initialisers.
#include <dlfcn.h>

#include <new>

#include "dataobjects/data_object_support.h"
#include "driver/module_state.h"
#include "platform/classlib/exceptions.h"
#include "platform/classlib/extension_module.h"

namespace {

// How far the load got; unload undoes exactly that much.
enum class LoadStage { Unloaded, ListsMade, DataObjectsLoaded, Registered, Usable };

LoadStage loadStage = LoadStage::Unloaded;
HostServices hostServices;
AFX_EXTENSION_MODULE extensionModule;
alignas(SchedulingState) unsigned char schedulingStorage[sizeof(SchedulingState)];

SchedulingState& Scheduling() {
  return *std::launder(reinterpret_cast<SchedulingState*>(schedulingStorage));
}

// The module's instance handle: the base address it was loaded at.
void* ModuleHandle() {
  Dl_info info{};
  if (dladdr(&extensionModule, &info) == 0) return nullptr;
  return info.dli_fbase;
}

void LoadStages() {
  AfxSaveModuleClassLists();
  new (schedulingStorage) SchedulingState;  // ValueList, then ParameterList
  loadStage = LoadStage::ListsMade;
  LoadDataObjectSupport();
  loadStage = LoadStage::DataObjectsLoaded;
  if (!AfxInitExtensionModule(extensionModule, ModuleHandle())) return;
  loadStage = LoadStage::Registered;
  new CDynLinkLibrary(extensionModule);  // the class library's chain owns it
  loadStage = LoadStage::Usable;
}

__attribute__((constructor)) void LoadModule() {
  // Nothing may leave a load function: an exception here would end the host's process.
  try {
    LoadStages();
  } catch (CException* exception) {
    exception->Delete();
  } catch (...) {
  }
}

__attribute__((destructor)) void UnloadModule() {
  if (loadStage >= LoadStage::Registered) AfxTermExtensionModule(extensionModule);
  if (loadStage >= LoadStage::DataObjectsLoaded) UnloadDataObjectSupport();
  if (loadStage >= LoadStage::ListsMade) Scheduling().~SchedulingState();  // ParameterList first
  loadStage = LoadStage::Unloaded;
}

}  // namespace

HostServices& ModuleHostServices() { return hostServices; }

SchedulingState& ModuleScheduling() { return Scheduling(); }

bool ModuleIsUsable() { return loadStage == LoadStage::Usable; }
