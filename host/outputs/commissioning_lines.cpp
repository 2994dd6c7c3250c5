/*
 * Formats the results of a device scan and of a parameter write, as readable text or as one JSON
 * object. Each function returns a single string without a line end, and none keeps state between
 * calls. The JSON builders append piece by piece to one string; every field after the first brings
 * its own leading comma, so an optional field can be left out without breaking the syntax.
 */
#include "host/outputs/commissioning_lines.h"

#include <cstdio>

#include "host/base/time_text.h"
#include "host/outputs/json_format.h"
#include "host/outputs/readable_output.h"

namespace {

// The value block starts at address 5, the first address an RD reply carries.
constexpr int FirstBlockAddress = 5;

std::string Seconds(double seconds) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.1f s", seconds);
  return buffer;
}

// Adds a plain "s" for every count except 1: "0 devices", "1 device", "36 bytes".
std::string Counted(int count, const char* noun) {
  return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

}  // namespace

// BlockBytes has three cases: positive gives the size and address range, 0 gives "no value block",
// and a negative count prints nothing about the block.
std::string ReadableFoundDevice(const FoundDevice& device) {
  std::string line = "device " + std::to_string(device.Device);
  if (device.BlockBytes == 0) line += "  no value block";
  if (device.BlockBytes > 0) {
    // The last address is inclusive, hence the -1: 36 bytes starting at 5 end at 5 + 36 - 1 = 40.
    line += "  " + Counted(device.BlockBytes, "byte") + " (addresses " +
            std::to_string(FirstBlockAddress) + "-" +
            std::to_string(FirstBlockAddress + device.BlockBytes - 1) + ")";
  }
  // Together with the space before each value, this sets the list off by two spaces, like the
  // other parts of the line.
  if (!device.FirstValues.empty()) line += " ";
  for (const DeliveredValue& value : device.FirstValues) {
    line += " " + std::to_string(value.ChannelNumber) + "=" + ReadableNumber(value.Value);
  }
  if (!device.FailureUtf8.empty()) line += "  failure  " + device.FailureUtf8;
  return line;
}

std::string JsonFoundDevice(int port, const FoundDevice& device) {
  std::string line = "{\"event\":\"device\",\"port\":";
  AppendJsonNumber(&line, port);
  line += ",\"device\":";
  AppendJsonNumber(&line, device.Device);
  // Zero is written as a block of 0, while a negative count omits the field, so a reader can tell
  // the two apart.
  if (device.BlockBytes >= 0) {
    line += ",\"block\":";
    AppendJsonNumber(&line, device.BlockBytes);
  }
  if (!device.FirstValues.empty()) {
    line += ",\"values\":";
    AppendJsonValues(&line, device.FirstValues);
  }
  if (!device.FailureUtf8.empty()) {
    line += ",\"text\":";
    AppendJsonString(&line, device.FailureUtf8);
  }
  line += '}';
  return line;
}

std::string ReadableScanSummary(const ScanSummary& summary) {
  // A scan that asked every number reads "5 device numbers asked"; one that stopped after 3 reads
  // "3 of 5 device numbers asked".
  std::string asked =
      summary.Asked == summary.Devices
          ? Counted(summary.Devices, "device number")
          : std::to_string(summary.Asked) + " of " + Counted(summary.Devices, "device number");
  return "port " + std::to_string(summary.Port) + ": " + Counted(summary.Found, "device") +
         " answered, " + asked + " asked in " + Seconds(summary.Seconds) +
         (summary.Interrupted ? " (interrupted)" : "");
}

std::string JsonScanSummary(const ScanSummary& summary) {
  std::string line = "{\"event\":\"summary\",\"port\":";
  AppendJsonNumber(&line, summary.Port);
  line += ",\"devices\":";
  AppendJsonNumber(&line, summary.Devices);
  line += ",\"asked\":";
  AppendJsonNumber(&line, summary.Asked);
  line += ",\"found\":";
  AppendJsonNumber(&line, summary.Found);
  line += ",\"elapsed\":";
  AppendJsonNumber(&line, summary.Seconds);
  // Both branches also carry the brace that closes the object, so a new field has to go before
  // this line.
  line += summary.Interrupted ? ",\"interrupted\":true}" : ",\"interrupted\":false}";
  return line;
}

// All five parameters are ints, so swapped arguments would compile and only show up as wrong text.
std::string ScanProgressText(int port, int device, int asked, int devices, int found) {
  return "scan of port " + std::to_string(port) + ": device " + std::to_string(device) + ", " +
         std::to_string(asked) + " of " + std::to_string(devices) + " asked, " +
         std::to_string(found) + " found";
}

std::string ReadableWritten(const WrittenParameter& written) {
  return ReadableTime(written.Time) + "  port " + std::to_string(written.Port) + "  key " +
         std::to_string(written.Key) + "  device " + std::to_string(written.Device) + "  channel " +
         std::to_string(written.Channel) + "  written " + written.ValueUtf8 + " (read-back off)";
}

std::string JsonWritten(const WrittenParameter& written) {
  std::string line = "{\"event\":\"written\",\"port\":";
  AppendJsonNumber(&line, written.Port);
  line += ",\"key\":";
  AppendJsonNumber(&line, written.Key);
  line += ",\"time\":";
  AppendJsonNumber(&line, written.Time);
  line += ",\"device\":";
  AppendJsonNumber(&line, written.Device);
  line += ",\"code\":300,\"channel\":";
  AppendJsonNumber(&line, written.Channel);
  line += ",\"written\":";
  // The value is passed on as text, not converted to a number, so it keeps the spelling it has in
  // ValueUtf8.
  AppendJsonString(&line, written.ValueUtf8);
  line += '}';
  return line;
}
