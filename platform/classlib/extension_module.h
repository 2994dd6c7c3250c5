// Extension modules: how a loaded module's run-time classes become findable by name.
//
// Contract, in the order a module follows it while it loads:
// 1. AfxSaveModuleClassLists(): before the module constructs any of its module-level
//    objects, the class library sets aside the list of classes being collected and starts
//    an empty one, so that the module's classes are collected separately.
// 2. The module registers its classes with AfxClassInit (object.h).
// 3. AfxInitExtensionModule(state, moduleHandle) takes the collected classes into `state`
//    and restores the list set aside in step 1. It returns false (the load must fail)
//    when no handle is given or step 1 did not happen; without a handle the collected
//    classes are dropped and the list set aside is restored all the same.
//    REQUIRES: one module loads at a time (steps 1 to 3 do not nest).
// 4. `new CDynLinkLibrary(state)` puts the module's classes into the process-wide chain
//    that CRuntimeClass::FromName searches; the chain owns that object.
// On unload, AfxTermExtensionModule(state) takes the module's classes out of the chain
// (and deletes its CDynLinkLibrary); after that no lookup finds them.
// All of this is safe against lookups running on other threads.
#pragma once

#include "platform/classlib/classlib_api.h"
#include "platform/classlib/object.h"

struct CLASSLIB_API AFX_EXTENSION_MODULE {
  bool bInitialized = false;
  void* hModule = nullptr;
  CRuntimeClass* pFirstSharedClass = nullptr;  // the module's collected classes
};

class CLASSLIB_API CDynLinkLibrary : public CObject {
 public:
  // Links the module's classes into the lookup chain. bSystem marks a library of the
  // class library itself, which AfxTermExtensionModule(state, false) leaves alone.
  explicit CDynLinkLibrary(AFX_EXTENSION_MODULE& state, bool bSystem = false);
  ~CDynLinkLibrary() override;  // unlinks

  AFX_EXTENSION_MODULE& State() const noexcept { return *state_; }
  bool IsSystem() const noexcept { return system_; }

 private:
  AFX_EXTENSION_MODULE* state_;
  bool system_;
  CDynLinkLibrary* next_ = nullptr;  // chain link, guarded by the class library
  friend struct DynLinkLibraryChain;
};

CLASSLIB_API void AfxSaveModuleClassLists();
CLASSLIB_API bool AfxInitExtensionModule(AFX_EXTENSION_MODULE& state, void* moduleHandle);
// bAll: also remove libraries marked as system.
CLASSLIB_API void AfxTermExtensionModule(AFX_EXTENSION_MODULE& state, bool bAll = false);
