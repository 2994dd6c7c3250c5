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
// A load that fails part-way (registration refused, or memory running out) first ends the
// class library's collection of this module's classes if step 3 was not reached: until
// then the host's own registrations would go to this module's list, which points into the
// module once it is unmapped. It then undoes, at once and in the same reverse order, every
// step it reached. What follows is the platform's: on Windows the load fails (DllMain
// answers FALSE and LoadLibrary fails); a Linux load function cannot fail the load, so
// there the module stays loaded and inert (module_state.h).
//
// The objects live in static storage and are constructed here explicitly, so their order
// never depends on the order in which the linker runs the module's static initialisers.
#include "driver/module_entry.h"

#include <new>

#include "dataobjects/data_object_support.h"
#include "driver/module_state.h"
#include "platform/classlib/exceptions.h"
#include "platform/classlib/extension_module.h"

namespace {

// How far the load got; unload undoes exactly that much. From ListsMade on, the data-object
// support's load has begun, perhaps not run to its end: its unload releases whatever part
// of it exists.
enum class LoadStage { Unloaded, ListsMade, Registered, Usable };

LoadStage loadStage = LoadStage::Unloaded;
// Between AfxSaveModuleClassLists and AfxInitExtensionModule: the class library collects
// every class registered meanwhile for this module.
bool collectingClasses = false;
HostServices hostServices;
AFX_EXTENSION_MODULE extensionModule;
alignas(SchedulingState) unsigned char schedulingStorage[sizeof(SchedulingState)];

SchedulingState& Scheduling() {
  return *std::launder(reinterpret_cast<SchedulingState*>(schedulingStorage));
}

// Hands the collected classes to the extension module record (with a handle) or drops them
// (without one); either way the host's list is restored. True when registered.
bool EndClassCollection(void* moduleHandle) {
  collectingClasses = false;
  return AfxInitExtensionModule(extensionModule, moduleHandle);
}

// Runs the load's steps; loadStage tells how far they got (Usable: all the way).
void LoadStages(void* moduleHandle) {
  AfxSaveModuleClassLists();
  collectingClasses = true;
  new (schedulingStorage) SchedulingState;  // ValueList, then ParameterList
  loadStage = LoadStage::ListsMade;
  LoadDataObjectSupport();
  if (!EndClassCollection(moduleHandle)) return;
  loadStage = LoadStage::Registered;
  new CDynLinkLibrary(extensionModule);  // the class library's chain owns it
  loadStage = LoadStage::Usable;
}

// Undoes the stages reached, newest first.
void UnloadStages() {
  if (loadStage >= LoadStage::Registered) AfxTermExtensionModule(extensionModule);
  if (loadStage >= LoadStage::ListsMade) {
    UnloadDataObjectSupport();
    Scheduling().~SchedulingState();  // ParameterList first
  }
  loadStage = LoadStage::Unloaded;
}

void AbandonLoad() {
  if (collectingClasses) EndClassCollection(nullptr);
  UnloadStages();
}

}  // namespace

bool LoadModule(void* moduleHandle) noexcept {
  try {
    LoadStages(moduleHandle);
  } catch (CException* exception) {
    exception->Delete();
  } catch (...) {
  }
  if (loadStage != LoadStage::Usable) AbandonLoad();
  return loadStage == LoadStage::Usable;
}

void UnloadModule() noexcept { UnloadStages(); }

HostServices& ModuleHostServices() { return hostServices; }

SchedulingState& ModuleScheduling() { return Scheduling(); }

bool ModuleIsUsable() { return loadStage == LoadStage::Usable; }
