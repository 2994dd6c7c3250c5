// ModuleTest: the module as a host meets it. Each test loads the built module afresh
// (dlopen or LoadLibrary, so its load code runs), finds the eight exports by name
// (module_library.h), lends it the fake host's services, and unloads it at the end (after
// the fake host has deleted the objects it was given, whose code lives in the module). The
// exports are the fixture's own members: a test calls DoRead(port) as a host does.
//
// Every test also checks that the module used the ports politely: no release of a port it
// did not hold, and no write or read without holding the port.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "driver/asciidrv.h"
#include "host/module/module_exports.h"
#include "host/module/module_library.h"
#include "tests/fake_host.h"
#include "tests/module_texts_hex.h"

#ifndef ASCIIDRV_MODULE_PATH
#error "ASCIIDRV_MODULE_PATH must name the built module"
#endif

// Request codes a host queues with AppendRead.
constexpr int ParameterRequest = 300;
constexpr int ValueRequest = 500;

// One failure report as the host receives it: title (may be empty), text, label, name.
inline std::string FailureReportHex(const std::string& titleHex, const std::string& textHex,
                                    const std::string& channelName) {
  return titleHex + textHex + ChannelNameLabelHex + HexOfBytes(channelName);
}

class ModuleTest : public ::testing::Test, protected ModuleExports {
 protected:
  void SetUp() override {
    FakeHost::Instance().Reset();
    Load();
  }

  void TearDown() override {
    EXPECT_EQ(Host().UnbalancedReleases(), 0);
    EXPECT_EQ(Host().UnlockedPortUses(), 0);
    Unload();
  }

  // Loads the module and finds its exports, as a host does.
  void Load() { ASSERT_TRUE(TryLoad()) << ModuleLibraryError(); }

  // Load, for a test that expects the system may refuse it: false when it did (the exports
  // are then not found). ModuleLibraryError() says why.
  bool TryLoad() {
    module_ = OpenModuleLibrary(ASCIIDRV_MODULE_PATH);
    if (module_ == nullptr) return false;
    Startup = Find<StartupExport>("Startup");
    Shutdown = Find<ShutdownExport>("Shutdown");
    GetVer = Find<GetVerExport>("GetVer");
    SetLoadedParams = Find<SetLoadedParamsExport>("SetLoadedParams");
    GetFunctionNames = Find<GetFunctionNamesExport>("GetFunctionNames");
    DoFunction = Find<DoFunctionExport>("DoFunction");
    AppendRead = Find<AppendReadExport>("AppendRead");
    DoRead = Find<DoReadExport>("DoRead");
    return true;
  }

  // Shutdown if started, then the fake host deletes what it was given (that code lives in
  // the module), then the module is unloaded.
  void Unload() {
    if (started_) Stop();
    Host().Reset();
    if (module_ != nullptr) {
      EXPECT_TRUE(CloseModuleLibrary(module_)) << ModuleLibraryError();
    }
    module_ = nullptr;
  }

  FakeHost& Host() { return FakeHost::Instance(); }

  // Startup with the fake host's eleven services, in slot order.
  void StartWithFakeHost() {
    Start(FakeHost::Services());
    started_ = true;
  }
  void Stop() {
    Shutdown();
    started_ = false;
  }

  // AppendRead with the arguments a test cares about; the kept-only ones get values of
  // their own so that a mix-up of argument positions shows.
  int AppendValue(int port, int channelKey, int deviceNumber, int channelNumber,
                  const char* channelName = "ch") {
    return AppendRead(port, channelKey, deviceNumber, ValueRequest, channelNumber, 61, 62, 63, 64,
                      "", "aux2", 0, "aux1", channelName);
  }
  int AppendParameter(int port, int channelKey, int deviceNumber, int channelNumber, int writeFlag,
                      const char* valueText, const char* channelName = "par") {
    return AppendRead(port, channelKey, deviceNumber, ParameterRequest, channelNumber, 61, 62, 63,
                      64, valueText, "aux2", writeFlag, "aux1", channelName);
  }

  // Grows both request lists to room for `count` requests and empties them again (removal
  // keeps the storage), so that an allocation balance taken afterwards counts only what the
  // test itself queues. The requests fail before any exchange (device 300).
  void MakeRoomInTheLists(int count = 16) {
    for (int index = 0; index < count; ++index) {
      AppendValue(99, 0, 300, 1005);
      AppendParameter(99, 0, 300, 2020, 0, "");
    }
    EXPECT_EQ(DoRead(99), 1);
    Host().Reset();
  }

  // SetParaReadBack through DoFunction with a well-formed block; the function's result.
  int SetParaReadBack(double value, char* message = nullptr) {
    char ignored[32] = {};
    const DriverFunctionArguments block{1, 0, 0, 0, &value};
    return DoFunction(0, 1, 0, 0, &block, message != nullptr ? message : ignored);
  }

  // DoRead on a thread of its own: a DriverLock left held by this thread (which may take
  // it again) shows there as a busy lock.
  int DoReadOnOtherThread(int port) {
    int result = -1;
    std::thread([&] { result = DoRead(port); }).join();
    return result;
  }

  // The keys of the delivered objects, in delivery order.
  std::vector<int> DeliveredKeys() {
    std::vector<int> keys;
    for (const DeliveredSample& sample : Host().DeliveredSamples())
      keys.push_back(sample.ChannelKey);
    return keys;
  }
  std::vector<std::string> ReportsHex() {
    std::vector<std::string> reports;
    for (const std::string& report : Host().Reports()) reports.push_back(HexOfBytes(report));
    return reports;
  }

 private:
  template <class Export>
  Export Find(const char* name) {
    void* symbol = FindModuleExport(module_, name);
    EXPECT_NE(symbol, nullptr) << name << ": " << ModuleLibraryError();
    return reinterpret_cast<Export>(symbol);
  }

  void* module_ = nullptr;
  bool started_ = false;
};
