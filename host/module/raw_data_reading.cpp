#include "host/module/raw_data_reading.h"

#include <cstring>

#include "dataobjects/raw_data.h"

namespace {

// Whether an object of class `record` is of the class `name`; `known`, when not null, is
// the record registered under that name, which spares the comparison of names.
bool IsClass(const CRuntimeClass* record, const CRuntimeClass* known, const char* name) {
  if (record == nullptr) return false;
  if (record == known) return true;
  return record->m_lpszClassName != nullptr && std::strcmp(record->m_lpszClassName, name) == 0;
}

bool IsClass(const CObject* object, const CRuntimeClass* known, const char* name) {
  return object != nullptr && IsClass(object->GetRuntimeClass(), known, name);
}

// Reads `object` as ReadRawData does; the records, when not null, are those registered
// under the two names.
bool ReadKnowing(const CRuntimeClass* rawDataRecord, const CRuntimeClass* valuesRecord,
                 const CObject* object, DeliveredData* data) {
  if (!IsClass(object, rawDataRecord, "CRawData")) return false;
  const CRawData& raw = *static_cast<const CRawData*>(object);
  data->ChannelKey = raw.ChannelKey;
  data->Time = raw.Time;
  data->Values.clear();
  data->Values.reserve(static_cast<std::size_t>(raw.Values.GetSize()));
  for (int i = 0; i < raw.Values.GetSize(); ++i) {
    const CObject* element = raw.Values.GetAt(i);
    if (!IsClass(element, valuesRecord, "CRawDataValues")) continue;
    const CRawDataValues& value = *static_cast<const CRawDataValues*>(element);
    data->Values.push_back(
        DeliveredValue{value.DeviceNumber, value.RequestCode, value.ChannelNumber, value.Value});
  }
  return true;
}

}  // namespace

std::string ClassNameOf(const CObject* object) {
  if (object == nullptr) return "";
  const CRuntimeClass* record = object->GetRuntimeClass();
  return record != nullptr && record->m_lpszClassName != nullptr ? record->m_lpszClassName : "";
}

bool ReadRawData(const CObject* object, DeliveredData* data) {
  return ReadKnowing(nullptr, nullptr, object, data);
}

RawDataReader::RawDataReader()
    : rawDataRecord_(CRuntimeClass::FromName("CRawData")),
      valuesRecord_(CRuntimeClass::FromName("CRawDataValues")) {}

bool RawDataReader::Read(const CObject* object, DeliveredData* data) const {
  return ReadKnowing(rawDataRecord_, valuesRecord_, object, data);
}
