// Reading a data object the module made, as a host does: the object's run-time class
// record says what it is (C++ RTTI does not cross the module), and only fields are read.
#pragma once

#include <string>

#include "host/outputs/event_output.h"

class CObject;

// False when `object` is not a CRawData. Elements of Values that are not CRawDataValues
// are skipped.
bool ReadRawData(const CObject* object, DeliveredData* data);

// The name in the object's run-time class record ("" for null).
std::string ClassNameOf(const CObject* object);
