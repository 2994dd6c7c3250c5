// The lines of the commands that commission a line (scan, and write with the read-back
// off), in their readable form and as JSON lines shaped like the events of a polling
// run ("event" and "port" first, values as in a data event):
//     {"event":"device","port":1,"device":1,"block":36,
//      "values":[{"device":1,"code":500,"channel":1005,"value":0},...]}
//     {"event":"device","port":1,"device":7,"text":"读瞬时值命令返回数据校验错误。通道名 = ...",
//      "tries":2}
//     {"event":"summary","port":1,"devices":256,"asked":256,"found":3,"elapsed":25.9,
//      "interrupted":false,"retried":[7]}
//     {"event":"written","port":1,"key":1,"device":1,"code":300,"channel":2020,
//      "name":"write","time":1797500000.25,"written":"321"}
// "tries" (only beyond 1) is the try on which a device was found; "retried" lists the
// devices found only on a retry (empty when none). "block" is the length of the device's value
// block in bytes (addresses 5 on), given when the module accepted its reply; "text" is a failure
// the module reported for the device; "elapsed" is in seconds, as in a run's summary; "written" is
// the value text as it went to the module.
#pragma once

#include <string>
#include <vector>

#include "host/base/time_text.h"
#include "host/outputs/event_output.h"

// A device number that answered a scan.
struct FoundDevice {
  int Device = 0;
  int BlockBytes = -1;                      // -1: the module did not accept its reply
  std::vector<DeliveredValue> FirstValues;  // byte channels 1005, 1006, ... as delivered
  std::string FailureUtf8;                  // what the module reported for it, if anything
  int Tries = 1;                            // the try that found it: beyond 1, a retry
};

struct ScanSummary {
  int Port = 0;
  int Devices = 0;  // device numbers in the scan's list
  int Asked = 0;    // of them asked before the scan ended
  int Found = 0;
  double Seconds = 0;
  bool Interrupted = false;
  std::vector<int> Retried;  // devices found only on a retry, ascending
};

// A parameter written with the read-back off: nothing comes back to show.
struct WrittenParameter {
  EventRequest Request;
  double Time = 0;
  std::string ValueUtf8;
};

// "device 1  36 bytes (addresses 5-40)  1005=0 1006=44 1007=1 ...", with the failure
// text after the values when the module reported one, and "on try 2" last for a device
// found only on a retry.
std::string ReadableFoundDevice(const FoundDevice& device);
std::string JsonFoundDevice(int port, const FoundDevice& device);
// "port 1: 3 devices answered, 256 device numbers asked in 25.9 s", with
// "(7, 9 only on a retry)" after "answered" when some were.
std::string ReadableScanSummary(const ScanSummary& summary);
std::string JsonScanSummary(const ScanSummary& summary);
// "scan of port 1: device 17, 18 of 256 asked, 2 found", without a line end.
std::string ScanProgressText(int port, int device, int asked, int devices, int found);

// As a readable event line: time, port, the request's fields, "written 321 (read-back off)".
std::string ReadableWritten(const WrittenParameter& written, ShownZone zone);
std::string JsonWritten(const WrittenParameter& written);
