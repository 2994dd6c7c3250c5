/*
 * Plays the loading and unloading of extension modules inside one program and checks which classes
 * CRuntimeClass::FromName finds at each stage. A load sets the host's class list aside, collects
 * the module's classes in a fresh one, hands that to an AFX_EXTENSION_MODULE and links it through
 * a CDynLinkLibrary; AfxTermExtensionModule undoes the link. The lists belong to the process and
 * not to a test, so a class registered with the host stays findable in later tests.
 */
#include "platform/classlib/extension_module.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/classlib/allocation_watch.h"

// Classes of a pretend extension module, and one of the host.
class CModuleThing : public CObject {
  // The creatable form, because a test makes an object from the record it finds by name.
  DECLARE_DYNCREATE(CModuleThing)
};
IMPLEMENT_DYNCREATE(CModuleThing, CObject)

class CModuleOther : public CObject {
  DECLARE_DYNAMIC(CModuleOther)
};
IMPLEMENT_DYNAMIC(CModuleOther, CObject)

class CHostThing : public CObject {
  DECLARE_DYNAMIC(CHostThing)
};
IMPLEMENT_DYNAMIC(CHostThing, CObject)

class CSystemThing : public CObject {
  DECLARE_DYNAMIC(CSystemThing)
};
IMPLEMENT_DYNAMIC(CSystemThing, CObject)

class CReloaded : public CObject {
  // Used by the concurrent lookup test alone, whose closing check needs a name that is not in the
  // host's list.
  DECLARE_DYNAMIC(CReloaded)
};
IMPLEMENT_DYNAMIC(CReloaded, CObject)

namespace {

// Only its address is used, as a handle that is not null.
int moduleImage;  // stands for a module's handle
void* const kModuleHandle = &moduleImage;

// A module load as the module performs it: save, register, initialise, link.
bool LoadModule(AFX_EXTENSION_MODULE& state, std::initializer_list<CRuntimeClass*> classes,
                bool system = false) {
  AfxSaveModuleClassLists();
  for (CRuntimeClass* record : classes) AfxClassInit(record);
  if (!AfxInitExtensionModule(state, kModuleHandle)) return false;
  // No pointer is kept, because the chain owns the object and termination deletes it. The object
  // refers to state, so the caller must terminate the module before state goes out of scope.
  new CDynLinkLibrary(state, system);
  return true;
}

TEST(ExtensionModuleTest, ModuleClassesAreFoundWhileTheModuleIsLoaded) {
  AllocationWatch watch;
  AfxClassInit(RUNTIME_CLASS(CHostThing));
  AFX_EXTENSION_MODULE state;

  AfxSaveModuleClassLists();
  AfxClassInit(RUNTIME_CLASS(CModuleThing));
  AfxClassInit(RUNTIME_CLASS(CModuleOther));
  EXPECT_EQ(CRuntimeClass::FromName("CModuleThing"), nullptr) << "not yet initialised";
  EXPECT_EQ(CRuntimeClass::FromName("CHostThing"), RUNTIME_CLASS(CHostThing))
      << "the host's classes stay findable while a module loads";
  ASSERT_TRUE(AfxInitExtensionModule(state, kModuleHandle));
  EXPECT_TRUE(state.bInitialized);
  EXPECT_EQ(state.hModule, kModuleHandle);
  EXPECT_EQ(CRuntimeClass::FromName("CModuleThing"), nullptr) << "not yet linked";

  new CDynLinkLibrary(state);
  EXPECT_EQ(CRuntimeClass::FromName("CModuleThing"), RUNTIME_CLASS(CModuleThing));
  EXPECT_EQ(CRuntimeClass::FromName("CModuleOther"), RUNTIME_CLASS(CModuleOther));
  EXPECT_EQ(CRuntimeClass::FromName("CHostThing"), RUNTIME_CLASS(CHostThing));
  CObject* made = CRuntimeClass::FromName("CModuleThing")->CreateObject();
  ASSERT_NE(made, nullptr);
  EXPECT_TRUE(made->IsKindOf(RUNTIME_CLASS(CModuleThing)));
  delete made;

  AfxTermExtensionModule(state);
  EXPECT_FALSE(state.bInitialized);
  EXPECT_EQ(CRuntimeClass::FromName("CModuleThing"), nullptr);
  EXPECT_EQ(CRuntimeClass::FromName("CModuleOther"), nullptr);
  EXPECT_EQ(CRuntimeClass::FromName("CHostThing"), RUNTIME_CLASS(CHostThing));
  EXPECT_EQ(watch.Held(), 0) << "the chain's CDynLinkLibrary is deleted";
}

TEST(ExtensionModuleTest, RegistrationsAfterTheLoadAreTheHostsAgain) {
  AFX_EXTENSION_MODULE state;
  ASSERT_TRUE(LoadModule(state, {RUNTIME_CLASS(CModuleThing)}));
  // Registered after the module's list was closed, so the class goes to the host and outlasts the
  // module still linked at this point.
  AfxClassInit(RUNTIME_CLASS(CHostThing));
  AfxTermExtensionModule(state);
  EXPECT_EQ(CRuntimeClass::FromName("CHostThing"), RUNTIME_CLASS(CHostThing));
}

TEST(ExtensionModuleTest, InitialisationFailsWithoutHandleOrSavedLists) {
  AFX_EXTENSION_MODULE state;
  EXPECT_FALSE(AfxInitExtensionModule(state, kModuleHandle)) << "lists were not saved";
  EXPECT_FALSE(state.bInitialized);

  AfxSaveModuleClassLists();
  AfxClassInit(RUNTIME_CLASS(CModuleOther));
  // The lists were saved this time, so the missing handle alone causes the refusal. CModuleOther
  // is dropped with the failed load.
  EXPECT_FALSE(AfxInitExtensionModule(state, nullptr));
  EXPECT_FALSE(state.bInitialized);
  // The failed load ended the collection: the host registers into its own list again.
  AfxClassInit(RUNTIME_CLASS(CHostThing));
  EXPECT_EQ(CRuntimeClass::FromName("CHostThing"), RUNTIME_CLASS(CHostThing));
  EXPECT_EQ(CRuntimeClass::FromName("CModuleOther"), nullptr);
}

TEST(ExtensionModuleTest, SystemLibrariesStayUnlessAllAreTerminated) {
  AllocationWatch watch;
  AFX_EXTENSION_MODULE state;
  ASSERT_TRUE(LoadModule(state, {RUNTIME_CLASS(CSystemThing)}, /*system=*/true));
  // The library is marked as system, so this call passes it over and it stays linked.
  AfxTermExtensionModule(state, false);
  EXPECT_EQ(CRuntimeClass::FromName("CSystemThing"), RUNTIME_CLASS(CSystemThing));
  AfxTermExtensionModule(state, true);
  EXPECT_EQ(CRuntimeClass::FromName("CSystemThing"), nullptr);
  EXPECT_EQ(watch.Held(), 0);
}

TEST(ExtensionModuleTest, TwoModulesAreFoundAndTerminatedSeparately) {
  AFX_EXTENSION_MODULE first;
  AFX_EXTENSION_MODULE second;
  ASSERT_TRUE(LoadModule(first, {RUNTIME_CLASS(CModuleThing)}));
  ASSERT_TRUE(LoadModule(second, {RUNTIME_CLASS(CModuleOther)}));
  EXPECT_EQ(CRuntimeClass::FromName("CModuleThing"), RUNTIME_CLASS(CModuleThing));
  EXPECT_EQ(CRuntimeClass::FromName("CModuleOther"), RUNTIME_CLASS(CModuleOther));
  AfxTermExtensionModule(first);
  EXPECT_EQ(CRuntimeClass::FromName("CModuleThing"), nullptr);
  EXPECT_EQ(CRuntimeClass::FromName("CModuleOther"), RUNTIME_CLASS(CModuleOther));
  AfxTermExtensionModule(second);
  EXPECT_EQ(CRuntimeClass::FromName("CModuleOther"), nullptr);
}

TEST(ExtensionModuleTest, AModuleRegisteringAHostClassLeavesTheHostListWhole) {
  AfxClassInit(RUNTIME_CLASS(CHostThing));
  AfxClassInit(RUNTIME_CLASS(CModuleOther));  // the host's list: CModuleOther, CHostThing
  AFX_EXTENSION_MODULE state;
  // Host and module now both offer CModuleOther. CHostThing stands behind it in the host's list
  // and would be lost if collecting the record again cut that list. After the unload CModuleOther
  // is still found through the host's own registration, which remains, so the tests that expect it
  // to be missing come earlier.
  ASSERT_TRUE(LoadModule(state, {RUNTIME_CLASS(CModuleOther), RUNTIME_CLASS(CModuleThing)}));
  EXPECT_EQ(CRuntimeClass::FromName("CHostThing"), RUNTIME_CLASS(CHostThing));
  EXPECT_EQ(CRuntimeClass::FromName("CModuleThing"), RUNTIME_CLASS(CModuleThing));
  AfxTermExtensionModule(state);
  EXPECT_EQ(CRuntimeClass::FromName("CModuleOther"), RUNTIME_CLASS(CModuleOther));
}

TEST(ExtensionModuleTest, LookupsMayRunWhileModulesLoadAndUnload) {
  std::atomic<bool> done{false};
  std::atomic<int> wrongAnswers{0};
  AfxClassInit(RUNTIME_CLASS(CHostThing));
  std::vector<std::thread> readers;
  for (int r = 0; r < 4; ++r) {
    readers.emplace_back([&] {
      while (!done.load()) {
        CRuntimeClass* found = CRuntimeClass::FromName("CReloaded");
        // Null is a right answer here, since the lookup may fall between an unload and the next
        // load. CHostThing has no such gap: it must be found even while the host's list is set
        // aside.
        if (found != nullptr && found != RUNTIME_CLASS(CReloaded)) wrongAnswers.fetch_add(1);
        if (CRuntimeClass::FromName("CHostThing") != RUNTIME_CLASS(CHostThing)) {
          wrongAnswers.fetch_add(1);
        }
      }
    });
  }
  for (int round = 0; round < 500; ++round) {
    AFX_EXTENSION_MODULE state;
    ASSERT_TRUE(LoadModule(state, {RUNTIME_CLASS(CReloaded)}));
    AfxTermExtensionModule(state);
  }
  // The readers loop until this is set, so it has to come before the joins.
  done.store(true);
  for (std::thread& reader : readers) reader.join();
  EXPECT_EQ(wrongAnswers.load(), 0);
  EXPECT_EQ(CRuntimeClass::FromName("CReloaded"), nullptr);
}

}  // namespace
