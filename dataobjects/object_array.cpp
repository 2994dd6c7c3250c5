/*
 * Unlinks each element from the array before deleting it, so no destructor runs while its pointer
 * is still stored.
 */
#include "dataobjects/object_array.h"

void RemoveObjectAt(CObArray& array, int index) noexcept {
  if (index < 0 || index >= array.GetSize()) return;
  CObject* element = array.GetAt(index);
  array.RemoveAt(index);
  delete element;
}

void RemoveAllObjects(CObArray& array) noexcept {
  for (int index = array.GetSize() - 1; index >= 0; --index) RemoveObjectAt(array, index);
}
