// Owning operations on a CObArray: the array itself never deletes what it points to, so
// the data objects that own their elements (CRawData's Values) go through these.
#pragma once

#include "platform/classlib/arrays.h"

// Takes the element at `index` out of the array (later elements move down by one) and
// deletes it through its virtual destructor; a null element is removed without a delete.
// An index outside 0 .. size - 1 does nothing.
void RemoveObjectAt(CObArray& array, int index) noexcept;

// Removes and deletes every element, the last one first; the array ends empty.
void RemoveAllObjects(CObArray& array) noexcept;
