// CObArray and CArray<T>: the class library's growable arrays.
//
// Contract:
// - Layout: the table pointer, the element pointer, the size, the capacity and the growth
//   step, in that order (20 bytes in the 32-bit build). A new array has all four at zero
//   and owns no storage.
// - Growth: when more elements are needed than the capacity holds, the first allocation
//   from empty storage is exactly the size needed (or the growth step, if one is set and
//   larger); after that the step is the set growth step, or else size / 8 clamped to 4 ..
//   1024, and the new capacity is the larger of the needed size and capacity + step.
//   Storage is allocated only when needed and freed only by SetSize(0), RemoveAll() and
//   destruction; removal never shrinks it.
// - Running out of memory (or a size whose byte count does not fit) raises the memory
//   exception and leaves the array exactly as it was.
// - Indices are the caller's responsibility: 0 <= index < GetSize().
// - Neither array has a run-time class record of its own: GetRuntimeClass answers with
//   CObject's. CObArray holds pointers and never deletes what they point to.
// - CArray<T> constructs new elements by value-initialisation (zero bytes for plain
//   types), moves elements when it reallocates and destroys those it drops.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>
#include <utility>

#include "platform/classlib/allocator.h"
#include "platform/classlib/classlib_api.h"
#include "platform/classlib/exceptions.h"
#include "platform/classlib/object.h"

// The growth rule of both arrays: the capacity to allocate when `needed` elements must fit
// in an array of `capacity` elements whose size is `size` and whose set step is `growBy`
// (0 = computed).
CLASSLIB_API int AfxGrowArrayCapacity(int size, int capacity, int growBy, int needed);

class CLASSLIB_API CObArray : public CObject {
 public:
  CObArray() noexcept;
  ~CObArray() override;  // releases the storage, not the objects

  int GetSize() const noexcept { return m_nSize; }
  int GetCount() const noexcept { return m_nSize; }
  int GetUpperBound() const noexcept { return m_nSize - 1; }
  bool IsEmpty() const noexcept { return m_nSize == 0; }
  int GetCapacity() const noexcept { return m_nMaxSize; }

  // newSize elements; new ones are null. growBy >= 0 sets the growth step.
  void SetSize(int newSize, int growBy = -1);
  void RemoveAll() noexcept;  // size and capacity 0, storage freed

  CObject* GetAt(int index) const noexcept { return m_pData[index]; }
  void SetAt(int index, CObject* element) noexcept { m_pData[index] = element; }
  CObject*& ElementAt(int index) noexcept { return m_pData[index]; }
  CObject* operator[](int index) const noexcept { return m_pData[index]; }
  CObject*& operator[](int index) noexcept { return m_pData[index]; }
  CObject** GetData() noexcept { return m_pData; }

  int Add(CObject* element);  // returns the new element's index
  void InsertAt(int index, CObject* element, int count = 1);
  // Drops `count` elements from `index`; the later ones move down, keeping their order.
  void RemoveAt(int index, int count = 1) noexcept;

 protected:
  CObject** m_pData;
  int m_nSize;
  int m_nMaxSize;
  int m_nGrowBy;
};

template <class TYPE, class ARG_TYPE = const TYPE&>
class CArray : public CObject {
 public:
  CArray() noexcept;
  ~CArray() override;  // destroys the elements and releases the storage

  int GetSize() const noexcept { return m_nSize; }
  int GetCount() const noexcept { return m_nSize; }
  int GetUpperBound() const noexcept { return m_nSize - 1; }
  bool IsEmpty() const noexcept { return m_nSize == 0; }
  int GetCapacity() const noexcept { return m_nMaxSize; }

  void SetSize(int newSize, int growBy = -1);
  void RemoveAll() noexcept;

  const TYPE& GetAt(int index) const noexcept { return m_pData[index]; }
  void SetAt(int index, ARG_TYPE element) { m_pData[index] = element; }
  TYPE& ElementAt(int index) noexcept { return m_pData[index]; }
  const TYPE& operator[](int index) const noexcept { return m_pData[index]; }
  TYPE& operator[](int index) noexcept { return m_pData[index]; }
  const TYPE* GetData() const noexcept { return m_pData; }
  TYPE* GetData() noexcept { return m_pData; }

  int Add(ARG_TYPE element);
  void InsertAt(int index, ARG_TYPE element, int count = 1);
  void RemoveAt(int index, int count = 1) noexcept;

 protected:
  TYPE* m_pData;
  int m_nSize;
  int m_nMaxSize;
  int m_nGrowBy;
};

// Template bodies follow.
