/*
 * Builds and tears down the timed value set: AddValue allocates one record, fills it and appends
 * it to Values, and the CRawData destructor deletes the whole array's elements through
 * RemoveAllObjects.
 */
#include "dataobjects/raw_data.h"

#include "dataobjects/object_array.h"

IMPLEMENT_SERIAL(CRawData, CBroadcastable, VERSIONABLE_SCHEMA | 1)
// The host's record of CRawDataValues names CObject, not CRawDataValueBase, as its base.
IMPLEMENT_SERIAL(CRawDataValues, CObject, VERSIONABLE_SCHEMA | 1)

// The Tag every value record carries from construction on.
constexpr int RawDataValueTag = 8;

CRawData::CRawData() noexcept : ChannelKey(0), Time(0.0) {}

CRawData::~CRawData() { RemoveAllObjects(Values); }

void CRawData::AddValue(int deviceNumber, int requestCode, int channelNumber, double value) {
  CRawDataValues* element = new CRawDataValues;
  element->DeviceNumber = deviceNumber;
  element->RequestCode = requestCode;
  element->ChannelNumber = channelNumber;
  element->Value = value;
  element->Number1 = 0;
  // Until Add succeeds nothing else points to the element, so a failed append must delete it here
  // before the exception goes on to the caller.
  try {
    Values.Add(element);
  } catch (...) {
    delete element;
    throw;
  }
}

CRawDataValueBase::CRawDataValueBase() noexcept : Tag(RawDataValueTag) {}

CRawDataValueBase::~CRawDataValueBase() = default;

void CRawDataValueBase::Serialize(CArchive&) {}

CRawDataValues::CRawDataValues() noexcept
    : RequestCode(0), ChannelNumber(0), DeviceNumber(0), Value(0.0), Number1(0) {}

CRawDataValues::~CRawDataValues() = default;
