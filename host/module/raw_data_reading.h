// Reading a data object the module made, as a host does: the object's run-time class
// record says what it is (C++ RTTI does not cross the module), and only fields are read.
// Objects handed to the host are the host's to delete, through their virtual destructor
// (whose code is in the module, which must still be loaded).
#pragma once

#include <memory>
#include <string>

#include "host/outputs/event_output.h"

class CObject;

// Deletes a data object through its virtual destructor.
struct DeleteThroughVirtualDestructor {
  void operator()(CObject* object) const;
};
using OwnedObject = std::unique_ptr<CObject, DeleteThroughVirtualDestructor>;

// False when `object` is not a CRawData. Elements of Values that are not CRawDataValues
// are skipped. `data->Object` is left empty: who owns the object decides whether the
// record keeps it.
bool ReadRawData(const CObject* object, DeliveredData* data);

// The name in the object's run-time class record ("" for null).
std::string ClassNameOf(const CObject* object);
