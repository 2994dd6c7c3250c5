// The registry of run-time classes and the chain of loaded extension modules.
//
// Registered records are linked through their m_pNextClass field into one of three lists:
// - the host's own classes (registered while no module is loading);
// - the classes of the extension module being loaded (between AfxSaveModuleClassLists and
//   AfxInitExtensionModule), which AfxInitExtensionModule hands to the module's state;
// - the classes of a loaded module, reached through its CDynLinkLibrary in the chain.
// One lock guards all lists and the chain, so lookups may run on any thread while modules
// load and unload.
#include <cstring>
#include <mutex>

#include "platform/classlib/extension_module.h"
#include "platform/classlib/object.h"

namespace {

std::mutex registryLock;
CRuntimeClass* hostClasses = nullptr;
// While a module loads, registrations go to its own list; the host's stay findable.
bool collectingModuleClasses = false;
CRuntimeClass* moduleClasses = nullptr;

CRuntimeClass*& CollectingList() { return collectingModuleClasses ? moduleClasses : hostClasses; }

bool ListHolds(const CRuntimeClass* list, const CRuntimeClass* record) {
  for (; list != nullptr; list = list->m_pNextClass) {
    if (list == record) return true;
  }
  return false;
}

CRuntimeClass* FindInList(CRuntimeClass* list, const char* className) {
  for (; list != nullptr; list = list->m_pNextClass) {
    if (std::strcmp(list->m_lpszClassName, className) == 0) return list;
  }
  return nullptr;
}

}  // namespace

// The process-wide chain of loaded modules, in load order.
struct DynLinkLibraryChain {
  static CDynLinkLibrary* first;

  static void Append(CDynLinkLibrary* library) {
    CDynLinkLibrary** link = &first;
    while (*link != nullptr) link = &(*link)->next_;
    *link = library;
  }

  static void Remove(CDynLinkLibrary* library) {
    for (CDynLinkLibrary** link = &first; *link != nullptr; link = &(*link)->next_) {
      if (*link == library) {
        *link = library->next_;
        library->next_ = nullptr;
        return;
      }
    }
  }

  // Unlinks and returns the first library of the chain made for `state` that the
  // termination may remove; null when there is none.
  static CDynLinkLibrary* TakeRemovable(const AFX_EXTENSION_MODULE& state, bool all) {
    for (CDynLinkLibrary* library = first; library != nullptr; library = library->next_) {
      if (library->state_ == &state && (all || !library->system_)) {
        Remove(library);
        return library;
      }
    }
    return nullptr;
  }

  static bool Holds(const CRuntimeClass* record) {
    for (CDynLinkLibrary* library = first; library != nullptr; library = library->next_) {
      if (ListHolds(library->state_->pFirstSharedClass, record)) return true;
    }
    return false;
  }

  static CRuntimeClass* Find(const char* className) {
    for (CDynLinkLibrary* library = first; library != nullptr; library = library->next_) {
      if (CRuntimeClass* found = FindInList(library->state_->pFirstSharedClass, className)) {
        return found;
      }
    }
    return nullptr;
  }
};

CDynLinkLibrary* DynLinkLibraryChain::first = nullptr;

void AfxClassInit(CRuntimeClass* newClass) {
  if (newClass == nullptr) return;
  std::lock_guard<std::mutex> hold(registryLock);
  // Relinking a record that some list already holds would cut that list short.
  if (ListHolds(hostClasses, newClass) || ListHolds(moduleClasses, newClass) ||
      DynLinkLibraryChain::Holds(newClass)) {
    return;
  }
  CRuntimeClass*& list = CollectingList();
  newClass->m_pNextClass = list;
  list = newClass;
}

CRuntimeClass* CRuntimeClass::FromName(const char* className) {
  if (className == nullptr) return nullptr;
  std::lock_guard<std::mutex> hold(registryLock);
  if (CRuntimeClass* found = FindInList(hostClasses, className)) return found;
  return DynLinkLibraryChain::Find(className);
}

void AfxSaveModuleClassLists() {
  std::lock_guard<std::mutex> hold(registryLock);
  collectingModuleClasses = true;
  moduleClasses = nullptr;
}

bool AfxInitExtensionModule(AFX_EXTENSION_MODULE& state, void* moduleHandle) {
  std::lock_guard<std::mutex> hold(registryLock);
  if (!collectingModuleClasses) return false;
  // Collection ends here either way: a module whose load fails must not leave later
  // registrations of the host going to its list.
  CRuntimeClass* collected = moduleClasses;
  moduleClasses = nullptr;
  collectingModuleClasses = false;
  if (moduleHandle == nullptr) return false;
  state.pFirstSharedClass = collected;
  state.hModule = moduleHandle;
  state.bInitialized = true;
  return true;
}

CDynLinkLibrary::CDynLinkLibrary(AFX_EXTENSION_MODULE& state, bool bSystem)
    : state_(&state), system_(bSystem) {
  std::lock_guard<std::mutex> hold(registryLock);
  DynLinkLibraryChain::Append(this);
}

CDynLinkLibrary::~CDynLinkLibrary() {
  std::lock_guard<std::mutex> hold(registryLock);
  DynLinkLibraryChain::Remove(this);
}

void AfxTermExtensionModule(AFX_EXTENSION_MODULE& state, bool bAll) {
  for (;;) {
    CDynLinkLibrary* library;
    {
      std::lock_guard<std::mutex> hold(registryLock);
      library = DynLinkLibraryChain::TakeRemovable(state, bAll);
    }
    if (library == nullptr) break;
    delete library;  // already unlinked: no lookup can reach it any more
  }
  std::lock_guard<std::mutex> hold(registryLock);
  state.bInitialized = false;
}
