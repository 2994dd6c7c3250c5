// The class library's C functions for hosts that are not built with g++ (host_c_api.h).
// Each one catches what the C++ side may raise: a C caller has no way to catch it.
#include "platform/classlib/host_c_api.h"

#include <cstring>

#include "dataobjects/raw_data.h"
#include "platform/classlib/exceptions.h"

// A delivered CRawData is the module's object: the class library has its declaration but
// not its type information, which UBSan's vptr check would look for.
#define READS_MODULE_OBJECTS __attribute__((no_sanitize("vptr")))

namespace {

const CString& AsString(const AsciidrvString* text) {
  return *reinterpret_cast<const CString*>(text);
}

// The run-time class record says what an object is: C++ RTTI does not cross the module.
bool IsClass(const CObject* object, const char* className) {
  return object != nullptr &&
         std::strcmp(object->GetRuntimeClass()->m_lpszClassName, className) == 0;
}

READS_MODULE_OBJECTS const CRawData* AsRawData(const AsciidrvObject* data) {
  const auto* object = reinterpret_cast<const CObject*>(data);
  return IsClass(object, "CRawData") ? static_cast<const CRawData*>(object) : nullptr;
}

}  // namespace

extern "C" {

const char* AfxHostGetText(const AsciidrvString* text) { return AsString(text).GetString(); }

int AfxHostGetLength(const AsciidrvString* text) { return AsString(text).GetLength(); }

int AfxHostSetText(AsciidrvString* text, const char* bytes, int length) {
  try {
    // Built first and moved in, so that running out of memory leaves the string as it was.
    CString replacement(bytes, length);
    *reinterpret_cast<CString*>(text) = static_cast<CString&&>(replacement);
    return 1;
  } catch (CMemoryException* exception) {
    exception->Delete();
    return 0;
  }
}

READS_MODULE_OBJECTS int AfxHostReadRawData(const AsciidrvObject* data, int* channelKey,
                                            double* time) {
  const CRawData* rawData = AsRawData(data);
  if (rawData == nullptr) return -1;
  if (channelKey != nullptr) *channelKey = rawData->ChannelKey;
  if (time != nullptr) *time = rawData->Time;
  return rawData->Values.GetSize();
}

READS_MODULE_OBJECTS int AfxHostReadRawDataValue(const AsciidrvObject* data, int index,
                                                 int* deviceNumber, int* requestCode,
                                                 int* channelNumber, double* value) {
  const CRawData* rawData = AsRawData(data);
  if (rawData == nullptr || index < 0 || index >= rawData->Values.GetSize()) return 0;
  const CObject* element = rawData->Values.GetAt(index);
  if (!IsClass(element, "CRawDataValues")) return 0;
  const auto* values = static_cast<const CRawDataValues*>(element);
  if (deviceNumber != nullptr) *deviceNumber = values->DeviceNumber;
  if (requestCode != nullptr) *requestCode = values->RequestCode;
  if (channelNumber != nullptr) *channelNumber = values->ChannelNumber;
  if (value != nullptr) *value = values->Value;
  return 1;
}

void AfxHostDeleteObject(AsciidrvObject* object) { delete reinterpret_cast<CObject*>(object); }

}  // extern "C"
