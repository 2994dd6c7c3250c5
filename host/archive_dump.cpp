#include "host/archive_dump.h"

#include <memory>

#include "host/archive_output.h"
#include "host/event_output.h"
#include "host/json_format.h"
#include "host/raw_data_reading.h"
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
      out << ObjectLine(object.get()) << '\n';
      ++objects;
    }
  } catch (CException* exception) {
    out.flush();
    *error = path + ": damaged after " + std::to_string(objects) + " object" +
             (objects == 1 ? "" : "s") + ": " + DescribeClassLibraryException(exception);
    return false;
  }
  out.flush();
  return true;
}
