#include "host/archive_dump.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "host/base/exception_description.h"
#include "host/base/host_failure.h"
#include "host/module/raw_data_reading.h"
#include "host/outputs/json_format.h"
#include "host/outputs/terminal_writer.h"
#include "platform/classlib/archive.h"
#include "platform/classlib/exceptions.h"

namespace {

std::string ObjectLine(const CObject* object) {
  if (object == nullptr) return "{\"event\":\"null\"}";
  DeliveredData data;
  if (ReadRawData(object, &data)) return JsonDataLine(std::nullopt, data);
  std::string line = "{\"event\":\"object\",\"class\":";
  AppendJsonString(&line, ClassNameOf(object));
  return line + "}";
}

}  // namespace

void DumpArchive(const std::string& path, std::ostream& out) {
  // A directory opens like a file and fails only on reading, which would read as damage.
  struct stat status {};
  if (stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) {
    throw HostFailure::HostFault(path + ": cannot read: " + std::strerror(EISDIR));
  }
  std::unique_ptr<CFile> file;
  try {
    file = std::make_unique<CFile>(path.c_str(), CFile::modeRead);
  } catch (CException* exception) {
    throw HostFailure::HostFault(path +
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
      out << ObjectLine(object.get()) << '\n';
      // Not flushed line by line: a dump is read whole, and may be long.
      if (!out) throw HostFailure::HostFault(OutputFailureText());
      ++objects;
    }
  } catch (CException* exception) {
    HostFailure damaged = HostFailure::HostFault(
        path + ": damaged after " + std::to_string(objects) + " object" +
        (objects == 1 ? "" : "s") + ": " + DescribeClassLibraryException(exception));
    WriteAndFlush(out, "");  // what came before the damage is shown (or this fails first)
    throw damaged;
  }
  WriteAndFlush(out, "");
}
