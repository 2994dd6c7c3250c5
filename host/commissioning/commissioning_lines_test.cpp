/*
 * Pins down the exact text that the commissioning formatters return, readable and JSON side by
 * side, by building result structs by hand and comparing whole strings. No module, port or
 * instrument takes part. Because spacing, key order and left-out fields are all compared, a change
 * to any output format has to be made here too. The structs are filled either field by field,
 * leaving the rest at their defaults, or by position, which ties those cases to the order of the
 * fields in the header.
 */
#include "host/commissioning/commissioning_lines.h"

#include <gtest/gtest.h>

namespace {

FoundDevice DeviceWithBytes() {
  FoundDevice device;
  device.Device = 1;
  device.BlockBytes = 36;
  device.FirstValues = {{1, 500, 1005, 0}, {1, 500, 1006, 44}, {1, 500, 1007, 1}};
  return device;
}

TEST(CommissioningLinesTest, AFoundDeviceShowsItsBlockAndFirstBytes) {
  EXPECT_EQ(ReadableFoundDevice(DeviceWithBytes()),
            "device 1  36 bytes (addresses 5-40)  1005=0 1006=44 1007=1");
  EXPECT_EQ(JsonFoundDevice(2, DeviceWithBytes()),
            "{\"event\":\"device\",\"port\":2,\"device\":1,\"block\":36,\"values\":["
            "{\"device\":1,\"code\":500,\"channel\":1005,\"value\":0,\"raw\":0},"
            "{\"device\":1,\"code\":500,\"channel\":1006,\"value\":44,\"raw\":44},"
            "{\"device\":1,\"code\":500,\"channel\":1007,\"value\":1,\"raw\":1}]}");

  // The smallest block: the singular "byte" and a range whose two ends are the same address, 5 + 1
  // - 1 = 5. Device 0 is an ordinary device number.
  FoundDevice oneByte;
  oneByte.Device = 0;
  oneByte.BlockBytes = 1;
  oneByte.FirstValues = {{0, 500, 1005, 255}};
  EXPECT_EQ(ReadableFoundDevice(oneByte), "device 0  1 byte (addresses 5-5)  1005=255");
}

// BlockBytes stays at its default of -1 for the damaged reply, so neither "no value block" nor a
// "block" key may appear. The quotes in the text stay as they are in the readable line and are
// escaped in the JSON.
TEST(CommissioningLinesTest, ADeviceThatAnsweredBadlyShowsWhatTheModuleSaid) {
  FoundDevice damaged;
  damaged.Device = 7;
  damaged.FailureUtf8 = u8"读瞬时值命令返回数据校验错误。通道名 = \"x\"";
  EXPECT_EQ(ReadableFoundDevice(damaged),
            u8"device 7  failure  读瞬时值命令返回数据校验错误。通道名 = \"x\"");
  EXPECT_EQ(JsonFoundDevice(1, damaged),
            u8"{\"event\":\"device\",\"port\":1,\"device\":7,"
            u8"\"text\":\"读瞬时值命令返回数据校验错误。通道名 = \\\"x\\\"\"}");

  FoundDevice empty;
  empty.Device = 5;
  empty.BlockBytes = 0;
  empty.FailureUtf8 = "no data";
  EXPECT_EQ(ReadableFoundDevice(empty), "device 5  no value block  failure  no data");
  EXPECT_EQ(JsonFoundDevice(1, empty),
            "{\"event\":\"device\",\"port\":1,\"device\":5,\"block\":0,\"text\":\"no data\"}");

  // Tries is shown only beyond 1, so this is the one device here whose lines carry it, last in
  // both forms.
  FoundDevice second;
  second.Device = 7;
  second.BlockBytes = 0;
  second.Tries = 2;
  EXPECT_EQ(ReadableFoundDevice(second), "device 7  no value block  on try 2");
  EXPECT_EQ(JsonFoundDevice(1, second),
            "{\"event\":\"device\",\"port\":1,\"device\":7,\"block\":0,\"tries\":2}");
}

TEST(CommissioningLinesTest, TheSummarySaysHowMuchWasAskedAndWhetherItWasCut) {
  ScanSummary whole{1, 256, 256, 3, 25.94, false, {}};
  EXPECT_EQ(ReadableScanSummary(whole),
            "port 1: 3 devices answered, 256 device numbers asked in 25.9 s");
  EXPECT_EQ(JsonScanSummary(whole),
            "{\"event\":\"summary\",\"port\":1,\"devices\":256,\"asked\":256,\"found\":3,"
            "\"elapsed\":25.94,\"interrupted\":false,\"retried\":[]}");
  // The values go in by position: port, devices, asked, found, seconds, interrupted, retried.
  // Devices and Asked are both int, so swapping them would still compile; 256 and 17 differ to
  // make a swap show.
  ScanSummary cut{4, 256, 17, 1, 1.7, true, {}};
  EXPECT_EQ(ReadableScanSummary(cut),
            "port 4: 1 device answered, 17 of 256 device numbers asked in 1.7 s (interrupted)");
  EXPECT_EQ(JsonScanSummary(cut),
            "{\"event\":\"summary\",\"port\":4,\"devices\":256,\"asked\":17,\"found\":1,"
            "\"elapsed\":1.7,\"interrupted\":true,\"retried\":[]}");
  // Devices heard only on a retry are named: the line lost their first reply.
  ScanSummary retried{1, 256, 256, 3, 51.2, false, {7, 9}};
  EXPECT_EQ(ReadableScanSummary(retried),
            "port 1: 3 devices answered (7, 9 only on a retry), 256 device numbers asked in "
            "51.2 s");
  EXPECT_NE(JsonScanSummary(retried).find("\"retried\":[7,9]}"), std::string::npos);
  EXPECT_EQ(ScanProgressText(1, 17, 18, 256, 2),
            "scan of port 1: device 17, 18 of 256 asked, 2 found");
}

TEST(CommissioningLinesTest, AWriteWithoutReadBackShowsTheValueAsItWentOut) {
  EventRequest request;
  request.Known = true;
  request.Port = 1;
  request.Key = 1;
  request.Device = 1;
  request.Code = 300;
  request.Channel = 2020;
  request.Name = "write";
  // The time ends in .25, which a double holds exactly, so the milliseconds come out as .250. Utc
  // is asked for so that the result does not depend on the machine's time zone.
  const WrittenParameter written{request, 1797500000.25, "-300"};
  EXPECT_EQ(
      ReadableWritten(written, ShownZone::Utc),
      "2026-12-17 09:33:20.250+00:00  port 1  key 1  device 1  channel 2020  write  written -300 "
      "(read-back off)");
  EXPECT_EQ(JsonWritten(written),
            "{\"event\":\"written\",\"port\":1,\"key\":1,\"device\":1,\"code\":300,"
            "\"channel\":2020,\"name\":\"write\",\"time\":1797500000.25,\"written\":\"-300\"}");
}

}  // namespace
