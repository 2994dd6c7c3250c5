// ModuleTest: the module as a host meets it. Each test loads the built module afresh
// (dlopen or LoadLibrary, so its load code runs), finds the eight exports by name
// (module_library.h), lends it the fake host's services, and unloads it at the end (after
// the fake host has deleted the objects it was given, whose code lives in the module).
//
// Every test also checks that the module used the ports politely: no release of a port it
// did not hold, and no write or read without holding the port.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "driver/asciidrv.h"
#include "tests/fake_host.h"
#include "tests/module_library.h"

#ifndef ASCIIDRV_MODULE_PATH
#error "ASCIIDRV_MODULE_PATH must name the built module"
#endif

// The module's texts that tests meet, as GBK bytes in hex (so that a test cannot pass by
// converting both sides the same way).
namespace module_text {
constexpr const char* ChannelNameLabel = "CDA8B5C0C3FB203D20";           // 通道名 =
constexpr const char* ReadValuesTitle = "B6C1CBB2CAB1D6B5C3FCC1EE";      // 读瞬时值命令
constexpr const char* ReadParameterTitle = "B6C1B2CECAFDD6B5C3FCC1EE";   // 读参数值命令
constexpr const char* WriteParameterTitle = "D0B4B2CECAFDD6B5C3FCC1EE";  // 写参数值命令
constexpr const char* ChecksumWrong = "B7B5BBD8CAFDBEDDD0A3D1E9B4EDCEF3A1A3";  // 返回数据校验错误。
constexpr const char* DeviceOutOfRange = "C9E8B1B8BAC5B3ACBDE7A1A3";           // 设备号超界。
constexpr const char* ChannelDigitsWrong = "CDA8B5C0BAC5CEBBCAFDB4EDCEF3A1A3";  // 通道号位数错误。
constexpr const char* WidthDigitWrong =
    "CDA8B5C0BAC5B5DAD2BBCEBBB4EDCEF3A1A3";  // 通道号第一位错误。
constexpr const char* ValueNotFound =
    "CEDEB7A8B4D3B7B5BBD8CAFDBEDDD6D0B5C3B5BDB8C3CDA8B5C0B5C4CAFDBEDDA1A3";  // 无法从返回数据中得到该通道的数据。
constexpr const char* PortTimeout = "B6CBBFDAB3ACCAB1B4EDCEF3A1A3";        // 端口超时错误。
constexpr const char* ParameterInputError = "B2CECAFDCAE4C8EBB4EDCEF30A";  // 参数输入错误\n
}  // namespace module_text

// Request codes a host queues with AppendRead.
constexpr int ParameterRequest = 300;
constexpr int ValueRequest = 500;

// One failure report as the host receives it: title (may be empty), text, label, name.
inline std::string FailureReportHex(const std::string& titleHex, const std::string& textHex,
                                    const std::string& channelName) {
  return titleHex + textHex + module_text::ChannelNameLabel + HexOfBytes(channelName);
}

class ModuleTest : public ::testing::Test {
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
    const HostServices services = FakeHost::Services();
    Startup(services.DeliverData, services.GetTime, services.ReportError, services.Slot4,
            services.WritePort, services.Slot6, services.ReadPortUntil, services.PreparePort,
            services.LockPort, services.Slot10, services.Slot11);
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

  StartupExport Startup = nullptr;
  ShutdownExport Shutdown = nullptr;
  GetVerExport GetVer = nullptr;
  SetLoadedParamsExport SetLoadedParams = nullptr;
  GetFunctionNamesExport GetFunctionNames = nullptr;
  DoFunctionExport DoFunction = nullptr;
  AppendReadExport AppendRead = nullptr;
  DoReadExport DoRead = nullptr;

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
