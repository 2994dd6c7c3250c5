/*
 * Turns the results of a scan and of a write without read-back into text, as a readable line for
 * people or a JSON object for programs. Each function takes finished values, builds one string and
 * returns it without a line end. They share no state and can be called in any order. Readable
 * lines pass failure and value texts through TerminalSafeText, while the JSON lines hand them to
 * JsonObject unchanged. A device line leaves out what has nothing to say, such as a try count of
 * 1.
 */
#include "host/commissioning/commissioning_lines.h"

#include <cstdio>

#include "common/terminal_text.h"
#include "host/outputs/json_format.h"
#include "host/outputs/terminal/readable_output.h"

namespace {

// The value block starts at address 5, the first address an RD reply carries.
constexpr int FirstBlockAddress = 5;

std::string Seconds(double seconds) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.1f s", seconds);
  return buffer;
}

std::string Counted(int count, const char* noun) {
  return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

std::string JsonIntegers(const std::vector<int>& numbers) {
  std::string json = "[";
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    json += (i > 0 ? "," : "") + std::to_string(numbers[i]);
  }
  return json + "]";
}

}  // namespace

std::string ReadableFoundDevice(const FoundDevice& device) {
  std::string line = "device " + std::to_string(device.Device);
  // BlockBytes has three cases: -1 (reply not accepted) adds nothing here, 0 says there is no
  // value block, and above 0 gives the length and addresses.
  if (device.BlockBytes == 0) line += "  no value block";
  if (device.BlockBytes > 0) {
    // The last address is inclusive, hence the - 1: 36 bytes from address 5 end at 5 + 36 - 1 =
    // 40, and a single byte shows as 5-5.
    line += "  " + Counted(device.BlockBytes, "byte") + " (addresses " +
            std::to_string(FirstBlockAddress) + "-" +
            std::to_string(FirstBlockAddress + device.BlockBytes - 1) + ")";
  }
  // Each value brings its own leading space, so this extra one sets the group off by two spaces,
  // like the other fields.
  if (!device.FirstValues.empty()) line += " ";
  for (const DeliveredValue& value : device.FirstValues) {
    line += " " + std::to_string(value.ChannelNumber) + "=" + ReadableNumber(value.Value);
  }
  if (!device.FailureUtf8.empty()) line += "  failure  " + TerminalSafeText(device.FailureUtf8);
  if (device.Tries > 1) line += "  on try " + std::to_string(device.Tries);
  return line;
}

std::string JsonFoundDevice(int port, const FoundDevice& device) {
  JsonObject line;
  line.String("event", "device").Number("port", port).Number("device", device.Device);
  // Zero is written and a negative length is left out, so a reader of the JSON can tell an empty
  // block from a reply that was not accepted.
  if (device.BlockBytes >= 0) line.Number("block", device.BlockBytes);
  if (!device.FirstValues.empty()) line.Raw("values", JsonValues(device.FirstValues));
  if (!device.FailureUtf8.empty()) line.String("text", device.FailureUtf8);
  if (device.Tries > 1) line.Number("tries", device.Tries);
  return line.Close();
}

std::string ReadableScanSummary(const ScanSummary& summary) {
  std::string asked =
      summary.Asked == summary.Devices
          ? Counted(summary.Devices, "device number")
          : std::to_string(summary.Asked) + " of " + Counted(summary.Devices, "device number");
  std::string retried;
  for (int device : summary.Retried)
    retried += (retried.empty() ? "" : ", ") + std::to_string(device);
  // Stays empty when no device needed a retry, so the sentence below closes up without a gap.
  if (!retried.empty()) retried = " (" + retried + " only on a retry)";
  return "port " + std::to_string(summary.Port) + ": " + Counted(summary.Found, "device") +
         " answered" + retried + ", " + asked + " asked in " + Seconds(summary.Seconds) +
         (summary.Interrupted ? " (interrupted)" : "");
}

std::string JsonScanSummary(const ScanSummary& summary) {
  return JsonObject()
      .String("event", "summary")
      .Number("port", summary.Port)
      .Number("devices", summary.Devices)
      .Number("asked", summary.Asked)
      .Number("found", summary.Found)
      .Number("elapsed", summary.Seconds)
      .Raw("interrupted", summary.Interrupted ? "true" : "false")
      .Raw("retried", JsonIntegers(summary.Retried))
      .Close();
}

std::string ScanProgressText(int port, int device, int asked, int devices, int found) {
  return "scan of port " + std::to_string(port) + ": device " + std::to_string(device) + ", " +
         std::to_string(asked) + " of " + std::to_string(devices) + " asked, " +
         std::to_string(found) + " found";
}

std::string ReadableWritten(const WrittenParameter& written, ShownZone zone) {
  return ReadableTime(written.Time, zone) + "  port " + std::to_string(written.Request.Port) +
         "  " + ReadableRequestFields(written.Request) + "written " +
         TerminalSafeText(written.ValueUtf8) + " (read-back off)";
}

std::string JsonWritten(const WrittenParameter& written) {
  return JsonObject()
      .String("event", "written")
      .Request(written.Request)
      .Number("time", written.Time)
      .String("written", written.ValueUtf8)
      .Close();
}
