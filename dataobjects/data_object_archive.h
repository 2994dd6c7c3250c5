// Archive operations on the owned elements of a data object (see data_object_archive.cpp
// for the bytes every class writes).
#pragma once

#include "platform/classlib/archive.h"
#include "platform/classlib/arrays.h"
#include "platform/classlib/object.h"

// Deepest nesting of objects inside objects that is stored or loaded; deeper archives
// are refused like any other malformed one, instead of exhausting the stack.
constexpr int MaxObjectNesting = 32;

// Storing: the class record of `object`'s run-time class, then the object's own data.
// Loading: reads a class record, creates the registered class of that name through its
// creator and loads the object's data into it; `object` is set only when that succeeds.
// Every failure (a class-library exception, an unknown class, a class without creator,
// nesting deeper than MaxObjectNesting, a null object to store) leaves as the file
// exception with cause invalidFile, OS error -1 and no file name; an object that was
// made and failed to load is deleted.
void SerializeObject(CArchive& archive, CObject*& object);

// Storing: the element count as a dword, then every element through SerializeObject.
// Loading: deletes what the array holds, reads the count and appends each loaded
// element. When an element fails the elements before it stay in the array (owned by the
// caller, as the array's other elements are) and the invalidFile file exception leaves.
void SerializeObjectArray(CArchive& archive, CObArray& array);
