// Test fixture shared by the command tests: a fake host reset around every test, requests
// with a GBK channel name, and the FailureReport bytes expected for it.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "driver/asciidrv.h"
#include "requests/channel_request.h"
#include "tests/fake_host.h"
#include "tests/module_texts_hex.h"

// 一号罐, the channel name of every request made here.
constexpr char ChannelNameHex[] = "D2BBBAC5B9DE";

inline CString TextOf(const std::string& bytes) {
  return CString(bytes.data(), static_cast<int>(bytes.size()));
}

class CommandTest : public ::testing::Test {
 protected:
  void SetUp() override { host_.Reset(); }
  void TearDown() override { host_.Reset(); }

  static ChannelRequest Request(int requestCode, int deviceNumber, int channelNumber,
                                const std::string& valueText = "", int writeFlag = 0) {
    ChannelRequest request;
    request.PortId = 7;
    request.ChannelKey = 42;
    request.DeviceNumber = deviceNumber;
    request.RequestCode = requestCode;
    request.ChannelNumber = channelNumber;
    request.ValueText = TextOf(valueText);
    request.WriteFlag = writeFlag;
    request.ChannelName = TextOf(BytesOfHex(ChannelNameHex));
    return request;
  }

  // The FailureReport in hex: title (may be empty), failure text, label, channel name.
  static std::string ReportHex(const std::string& titleHex, const std::string& failureHex) {
    return titleHex + failureHex + ChannelNameLabelHex + ChannelNameHex;
  }

  // Every report so far, in hex.
  std::vector<std::string> ReportsHex() const {
    std::vector<std::string> reports;
    for (const std::string& report : host_.Reports()) reports.push_back(HexOfBytes(report));
    return reports;
  }

  int Exchanges() const { return host_.CallCount(HostService::WritePort); }

  FakeHost& host_ = FakeHost::Instance();
  const HostServices services_ = FakeHost::Services();
};
