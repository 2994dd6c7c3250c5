// The module's life as a host drives it: load, Startup, Shutdown, Startup again, unload.
#include <gtest/gtest.h>

#include <deque>
#include <string>

#include "platform/classlib/allocation_watch.h"
#include "platform/classlib/object.h"
#include "tests/module_fixture.h"

namespace {

class Lifecycle : public ModuleTest {};

// A class record of the host's own, new for every call: AfxClassInit registers a record only
// once. Registered records stay linked into the class library until the process ends.
CRuntimeClass* NewHostClassRecord(long number) {
  static std::deque<std::string> names;
  static std::deque<CRuntimeClass> records;
  names.push_back("CHostClassAfterLoad" + std::to_string(number));
  records.push_back(CRuntimeClass{names.back().c_str(), static_cast<int>(sizeof(CObject)),
                                  NOT_ARCHIVABLE_SCHEMA, nullptr, RUNTIME_CLASS(CObject), nullptr});
  return &records.back();
}

TEST_F(Lifecycle, GetVerAnswersOneBeforeStartupAndAfterIt) {
  EXPECT_EQ(GetVer(), 1.0);
  StartWithFakeHost();
  EXPECT_EQ(GetVer(), 1.0);
  Stop();
  EXPECT_EQ(GetVer(), 1.0);
}

TEST_F(Lifecycle, SetLoadedParamsIgnoresWhatItIsGiven) {
  SetLoadedParams();
  // The C convention lets a host pass whatever it likes; the caller removes it again.
  reinterpret_cast<void (*)(int, const char*, int)>(SetLoadedParams)(5, "params", 7);
  StartWithFakeHost();
  SetLoadedParams();
  EXPECT_EQ(Host().Calls().size(), 0u);
}

TEST_F(Lifecycle, AStartedDriverCallsNothingUntilAsked) {
  StartWithFakeHost();
  EXPECT_EQ(DoRead(7), 1);
  EXPECT_EQ(Host().Calls().size(), 0u);
}

// Outside Startup..Shutdown the exports that need the driver lock answer as an idle module
// does and touch nothing: no lock, no service, no allocation, no message.
TEST_F(Lifecycle, ExportsCalledBeforeStartupOrAfterShutdownDoNothing) {
  const auto expectIdle = [&](const char* when) {
    SCOPED_TRACE(when);
    Host().Reset();
    AllocationWatch watch;
    EXPECT_EQ(AppendValue(7, 1, 1, 1005), 1);
    EXPECT_EQ(AppendParameter(7, 2, 1, 2020, 1, "300"), 1);
    EXPECT_EQ(DoRead(7), 1);
    char message[32] = "untouched";
    const double value = 1;
    const DriverFunctionArguments malformed{0, 0, 0, 0, &value};  // run, it would complain
    EXPECT_EQ(DoFunction(0, 1, 0, 0, &malformed, message), 0);
    EXPECT_STREQ(message, "untouched");
    EXPECT_EQ(watch.Made(), 0) << "nothing was queued";
    EXPECT_TRUE(Host().Calls().empty());
  };

  expectIdle("before the first Startup");
  StartWithFakeHost();
  AppendValue(7, 3, 1, 1005);  // Shutdown leaves it queued; DoRead must not serve it now
  Stop();
  expectIdle("after Shutdown");
  Stop();
  expectIdle("after a second Shutdown");

  StartWithFakeHost();
  EXPECT_EQ(DoRead(7), 1);
  EXPECT_TRUE(Host().Calls().empty()) << "Startup emptied the lists";
  AppendValue(7, 4, 1, 1005);
  EXPECT_EQ(DoRead(7), 1);
  EXPECT_EQ(DeliveredKeys(), (std::vector<int>{4}));
}

TEST_F(Lifecycle, StartupEmptiesBothListsAndSwitchesReadBackOn) {
  StartWithFakeHost();
  AppendValue(7, 1, 1, 1005);
  AppendParameter(7, 2, 1, 2020, 0, "");
  AppendParameter(3, 3, 1, 2020, 1, "300");
  ASSERT_EQ(SetParaReadBack(1), 1);
  Stop();
  StartWithFakeHost();

  EXPECT_EQ(DoRead(7), 1);
  EXPECT_EQ(DoRead(3), 1);
  EXPECT_EQ(Host().Calls().size(), 0u) << "nothing queued before Startup is served";

  // Read-back is on again: a write is followed by a read of the same parameter.
  AppendParameter(3, 4, 1, 2020, 1, "300");
  EXPECT_EQ(DoRead(3), 1);
  EXPECT_EQ(Host().Frames(), (std::vector<std::string>{"@01W200142C0111\r", "@01RE00140211\r"}));
  EXPECT_EQ(DeliveredKeys(), (std::vector<int>{4}));
}

TEST_F(Lifecycle, StartupReleasesTheRequestsQueuedBefore) {
  StartWithFakeHost();
  AllocationWatch watch;
  for (int key = 0; key < 10; ++key) AppendValue(7, key, 1, 1005, "a channel name");
  ASSERT_GT(watch.Held(), 0);
  Stop();
  EXPECT_GT(watch.Held(), 0) << "Shutdown leaves the requests queued";
  StartWithFakeHost();
  EXPECT_EQ(watch.Held(), 0);
}

TEST_F(Lifecycle, UnloadReleasesWhatTheLoadAndTheQueuedRequestsTook) {
  Unload();
  AllocationWatch watch;
  Load();
  StartWithFakeHost();
  for (int key = 0; key < 10; ++key) AppendValue(7, key, 1, 1005, "a channel name");
  AppendParameter(7, 10, 1, 2020, 1, "300");
  Unload();
  EXPECT_EQ(watch.Held(), 0);
  Load();
}

// A load that does not complete leaves the host's class library as it was. What follows is
// the platform's: on Windows DllMain refuses the attach and LoadLibrary fails; on Linux
// the module stays loaded with inert exports (module_state.h).
TEST_F(Lifecycle, ALoadThatRunsOutOfMemoryLeavesTheHostAsItWasAndTheModuleUnusable) {
  Unload();
  AllocationWatch countLoad;
  Load();
  const long loadAllocations = countLoad.Made();
  ASSERT_GT(loadAllocations, 1) << "the load allocates (the I/O type names, the library link)";
  Unload();

  // Each allocation of the load in turn fails: while the classes are being collected, and
  // after the registration.
  for (long failing = 1; failing <= loadAllocations; ++failing) {
    SCOPED_TRACE(failing);
    AllocationWatch watch;
    AfxFailNthAllocation(failing);
    const bool loaded = TryLoad();
#if defined(_WIN32)
    const DWORD loadError = GetLastError();
#endif
    AfxFailNthAllocation(0);

    // A class the host registers now is the host's, found by name.
    CRuntimeClass* const hostClass = NewHostClassRecord(failing);
    AfxClassInit(hostClass);
    EXPECT_EQ(CRuntimeClass::FromName(hostClass->m_lpszClassName), hostClass);
    EXPECT_EQ(CRuntimeClass::FromName("CRawData"), nullptr) << "the module is not registered";

#if defined(_WIN32)
    ASSERT_FALSE(loaded) << "LoadLibrary answered a module whose load failed";
    EXPECT_EQ(loadError, static_cast<DWORD>(ERROR_DLL_INIT_FAILED)) << "refused by DllMain";
#else
    ASSERT_TRUE(loaded) << ModuleLibraryError();
    EXPECT_EQ(GetVer(), 1.0);
    char name[80];
    char display[80];
    int number = 0;
    EXPECT_EQ(GetFunctionNames(name, display, &number, 0), 1);
    StartWithFakeHost();
    EXPECT_EQ(AppendValue(7, 1, 1, 1005), 1);
    EXPECT_EQ(AppendParameter(7, 2, 1, 2020, 1, "300"), 1);
    EXPECT_EQ(DoRead(7), 1);
    EXPECT_EQ(SetParaReadBack(1), 0);
    EXPECT_TRUE(Host().Calls().empty()) << "an inert module serves nothing";
#endif

    Unload();
    EXPECT_EQ(watch.Held(), 0) << "the failed load released what it made";
    EXPECT_EQ(CRuntimeClass::FromName(hostClass->m_lpszClassName), hostClass);
  }

  // A later load registers the module as ever.
  Load();
  EXPECT_NE(CRuntimeClass::FromName("CRawData"), nullptr);
  StartWithFakeHost();
  AppendValue(7, 1, 1, 1005);
  EXPECT_EQ(DoRead(7), 1);
  EXPECT_EQ(DeliveredKeys(), (std::vector<int>{1}));
}

TEST_F(Lifecycle, TheModuleCanBeStartedAgainAndAgain) {
  for (int round = 1; round <= 3; ++round) {
    StartWithFakeHost();
    AppendValue(7, round, 1, 1005);
    EXPECT_EQ(DoRead(7), 1);
    Stop();
  }
  EXPECT_EQ(DeliveredKeys(), (std::vector<int>{1, 2, 3}));
}

}  // namespace
