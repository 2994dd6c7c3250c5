#include "host/archive_dump.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "common/quoted_input.h"
#include "host/base/exception_description.h"
#include "host/base/host_failure.h"
#include "host/module/raw_data_reading.h"
#include "host/outputs/json_format.h"
#include "host/outputs/terminal/readable_output.h"
#include "host/outputs/terminal_writer.h"
#include "platform/classlib/archive.h"
#include "platform/classlib/exceptions.h"

namespace {

std::string JsonObjectLine(const CObject* object) {
  if (object == nullptr) return "{\"event\":\"null\"}\n";
  DeliveredData data;
  // Only an object that ReadRawData accepts gets a data line; one of another class is reported by
  // its class name and the dump goes on.
  if (ReadRawData(object, &data)) return JsonDataLine(nullptr, data) + "\n";
  std::string line = "{\"event\":\"object\",\"class\":";
  AppendJsonString(&line, ClassNameOf(object));
  return line + "}\n";
}

std::string ReadableObjectLines(const CObject* object, ShownZone zone) {
  if (object == nullptr) return "(null)\n";
  DeliveredData data;
  if (!ReadRawData(object, &data)) return "object " + ClassNameOf(object) + "\n";
  const std::string prefix =
      ReadableTime(data.Time, zone) + "  key " + std::to_string(data.ChannelKey);
  if (data.Values.empty()) return prefix + "  (no values)\n";
  std::string lines;
  // Each value repeats the time and key, so an object with three values gives three lines that can
  // be read on their own.
  for (const DeliveredValue& value : data.Values) {
    lines += prefix + "  device " + std::to_string(value.DeviceNumber) + "  code " +
             std::to_string(value.RequestCode) + "  channel " +
             std::to_string(value.ChannelNumber) + "  value " + ReadableNumber(value.Value) + "\n";
  }
  return lines;
}

}  // namespace

void DumpArchive(const std::string& path, bool json, ShownZone zone, std::ostream& out) {
  // A directory opens like a file and fails only on reading, which would read as damage.
  struct stat status {};
  if (stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) {
    throw HostFailure::BadUse(InputName(path) + ": cannot read: " + std::strerror(EISDIR));
  }
  std::unique_ptr<CFile> file;
  try {
    file = std::make_unique<CFile>(path.c_str(), CFile::modeRead);
  } catch (CException* exception) {
    // An input that cannot be opened is bad use, as a missing table or config is.
    throw HostFailure::BadUse(InputName(path) +
                              ": cannot open: " + DescribeClassLibraryException(exception));
  }
  CArchive archive(file.get(), CArchive::load);
  int objects = 0;
  try {
    while (!archive.IsAtEnd()) {
      CObject* loaded = nullptr;
      archive >> loaded;
      OwnedObject object(loaded);
      errno = 0;
      out << (json ? JsonObjectLine(object.get()) : ReadableObjectLines(object.get(), zone));
      // Not flushed line by line: a dump is read whole, and may be long.
      if (!out) throw HostFailure::HostFault(OutputFailureText());
      ++objects;
    }
  } catch (CException* exception) {
    const std::string reason = DescribeClassLibraryException(exception);
    // Not even one object: what was given is no archive, rather than a damaged one.
    HostFailure damaged = HostFailure::HostFault(
        objects == 0 ? path + " is not an archive"
                     : path + ": damaged after " + std::to_string(objects) + " object" +
                           (objects == 1 ? "" : "s") + ": " + reason);
    WriteAndFlush(out, "");  // what came before the damage is shown (or this fails first)
    throw damaged;
  }
  WriteAndFlush(out, "");
}
