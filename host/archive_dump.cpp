#include "host/archive_dump.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "host/outputs/archive_output.h"
#include "host/outputs/event_output.h"
#include "host/outputs/json_format.h"
#include "host/module/raw_data_reading.h"
#include "platform/classlib/archive.h"
#include "platform/classlib/exceptions.h"

namespace {

struct DeleteThroughVirtualDestructor {
  void operator()(CObject* object) const { delete object; }
};

std::string ObjectLine(const CObject* object) {
  if (object == nullptr) return "{\"event\":\"null\"}";
  DeliveredData data;
  if (ReadRawData(object, &data)) return JsonDataLine(std::nullopt, data);
  std::string line = "{\"event\":\"object\",\"class\":";
  AppendJsonString(&line, ClassNameOf(object));
  return line + "}";
}

}  // namespace

bool DumpArchive(const std::string& path, std::ostream& out, std::string* error) {
  // A directory opens like a file and fails only on reading, which would read as damage.
  struct stat status {};
  if (stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) {
    *error = path + ": cannot read: " + std::strerror(EISDIR);
    return false;
  }
  std::unique_ptr<CFile> file;
  try {
    file = std::make_unique<CFile>(path.c_str(), CFile::modeRead);
  } catch (CException* exception) {
    *error = path + ": cannot open: " + DescribeClassLibraryException(exception);
    return false;
  }
  CArchive archive(file.get(), CArchive::load);
  int objects = 0;
  try {
    while (!archive.IsAtEnd()) {
      CObject* loaded = nullptr;
      archive >> loaded;
      std::unique_ptr<CObject, DeleteThroughVirtualDestructor> object(loaded);
      errno = 0;
      out << ObjectLine(object.get()) << '\n';
      if (!out) {
        *error = OutputFailureText();
        return false;
      }
      ++objects;
    }
  } catch (CException* exception) {
    *error = path + ": damaged after " + std::to_string(objects) + " object" +
             (objects == 1 ? "" : "s") + ": " + DescribeClassLibraryException(exception);
    try {
      WriteAndFlush(out, "");  // what came before the damage is shown
    } catch (const OutputFailure& failure) {
      *error = failure.what();
    }
    return false;
  }
  try {
    WriteAndFlush(out, "");
  } catch (const OutputFailure& failure) {
    *error = failure.what();
    return false;
  }
  return true;
}
