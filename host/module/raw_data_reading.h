// Reading a data object the module made, as a host does: the object's run-time class
// record says what it is (C++ RTTI does not cross the module), and only fields are read.
// Objects handed to the host are the host's to delete, through their virtual destructor
// (whose code is in the module, which must still be loaded).
#pragma once

#include <memory>
#include <string>

#include "host/base/event_records.h"

class CObject;
struct CRuntimeClass;

using OwnedObject = std::unique_ptr<CObject, DeleteThroughVirtualDestructor>;

// False when `object` is not a CRawData (and `data` is left alone). Elements of Values
// that are not CRawDataValues are skipped. `data->Object` is not touched: who owns the
// object decides whether the record keeps it.
bool ReadRawData(const CObject* object, DeliveredData* data);

// Reads as ReadRawData does, knowing the two classes by their records as well: made
// while the module is loaded, it looks up the records registered as CRawData and
// CRawDataValues, and an object of one of those is known without comparing names (any
// other is still known by its class's name). Its records are those of the module loaded
// when it was made, so it is made for one loaded module (as a run's DataDelivery is).
// Nothing changes after construction: any thread may read with it.
class RawDataReader {
 public:
  RawDataReader();
  bool Read(const CObject* object, DeliveredData* data) const;

 private:
  const CRuntimeClass* rawDataRecord_;  // null when none was registered
  const CRuntimeClass* valuesRecord_;
};

// The name in the object's run-time class record ("" for null).
std::string ClassNameOf(const CObject* object);
