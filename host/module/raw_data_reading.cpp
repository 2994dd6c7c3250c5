#include "host/module/raw_data_reading.h"

#include <cstring>

#include "dataobjects/raw_data.h"

namespace {

bool IsClass(const CObject* object, const char* name) {
  if (object == nullptr) return false;
  const CRuntimeClass* record = object->GetRuntimeClass();
  return record != nullptr && record->m_lpszClassName != nullptr &&
         std::strcmp(record->m_lpszClassName, name) == 0;
}

}  // namespace

void DeleteThroughVirtualDestructor::operator()(CObject* object) const { delete object; }

std::string ClassNameOf(const CObject* object) {
  if (object == nullptr) return "";
  const CRuntimeClass* record = object->GetRuntimeClass();
  return record != nullptr && record->m_lpszClassName != nullptr ? record->m_lpszClassName : "";
}

bool ReadRawData(const CObject* object, DeliveredData* data) {
  if (!IsClass(object, "CRawData")) return false;
  const CRawData& raw = *static_cast<const CRawData*>(object);
  DeliveredData read;
  read.ChannelKey = raw.ChannelKey;
  read.Time = raw.Time;
  read.Values.reserve(static_cast<std::size_t>(raw.Values.GetSize()));
  for (int i = 0; i < raw.Values.GetSize(); ++i) {
    const CObject* element = raw.Values.GetAt(i);
    if (!IsClass(element, "CRawDataValues")) continue;
    const CRawDataValues& value = *static_cast<const CRawDataValues*>(element);
    read.Values.push_back(
        DeliveredValue{value.DeviceNumber, value.RequestCode, value.ChannelNumber, value.Value});
  }
  *data = std::move(read);
  return true;
}
