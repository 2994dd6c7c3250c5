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

#include <climits>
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
// The bytes of storage for `capacity` elements of `elementSize` bytes; raises the memory
// exception when the count is negative or the byte count cannot be allocated.
CLASSLIB_API std::size_t AfxArrayStorageBytes(int capacity, std::size_t elementSize);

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

  // Returns the new element's index. Where the storage has room, this is a store; only
  // growth calls into the library (object_array_inline.h).
  int Add(CObject* element);
  void InsertAt(int index, CObject* element, int count = 1);
  // Drops `count` elements from `index`; the later ones move down, keeping their order.
  void RemoveAt(int index, int count = 1) noexcept;

 protected:
  CObject** m_pData;
  int m_nSize;
  int m_nMaxSize;
  int m_nGrowBy;

 private:
  // Add when the storage is full: new storage by the growth rule, then the element.
  int AddGrowing(CObject* element);
};

// Add is compiled into the caller and also exported by the library, as it has been since
// its first version (see the same arrangement in cstring.h).
#if !defined(CLASSLIB_BUILDING)
#define CLASSLIB_OBJECT_ARRAY_INLINE inline
#include "platform/classlib/object_array_inline.h"
#undef CLASSLIB_OBJECT_ARRAY_INLINE
#endif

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
  // Appends `element` by moving it into place (copying it when its move could throw),
  // growing by the same rule; on failure the array is as it was. Offered where elements
  // are passed by reference (the default ARG_TYPE), beside Add(const TYPE&).
  template <class ARG = ARG_TYPE,
            typename std::enable_if<std::is_reference<ARG>::value, int>::type = 0>
  int Add(TYPE&& element);
  void InsertAt(int index, ARG_TYPE element, int count = 1);
  void RemoveAt(int index, int count = 1) noexcept;

 protected:
  TYPE* m_pData;
  int m_nSize;
  int m_nMaxSize;
  int m_nGrowBy;

 private:
  // Growth's last step, once `data` holds all `size` elements: the old elements are
  // destroyed, their storage released, and `data` becomes the array's storage.
  void AdoptStorage(TYPE* data, int size, int capacity) noexcept;
};

// Template bodies follow.
//
// Storage beyond the size holds no elements: elements are constructed when the size grows
// and destroyed when it shrinks. Reallocation builds the new block completely (new
// elements made, old ones moved in) before it touches the old one, so that a failure at
// any point leaves the array as it was.

namespace classlib_detail {

template <class T>
void DestroyElements(T* first, T* last) noexcept {
  for (; first != last; ++first) first->~T();
}

// Value-initialises [first, last) in raw storage; on failure none is left constructed.
template <class T>
void ConstructElements(T* first, T* last) {
  T* next = first;
  try {
    for (; next != last; ++next) ::new (static_cast<void*>(next)) T();
  } catch (...) {
    DestroyElements(first, next);
    throw;
  }
}

// Moves [first, last) into raw storage at `target`, copying instead when a move could
// throw, so that a failure leaves the source intact and nothing constructed in the target.
template <class T>
void RelocateElements(T* first, T* last, T* target) {
  T* next = target;
  try {
    for (; first != last; ++first, ++next) {
      ::new (static_cast<void*>(next)) T(std::move_if_noexcept(*first));
    }
  } catch (...) {
    DestroyElements(target, next);
    throw;
  }
}

}  // namespace classlib_detail

template <class TYPE, class ARG_TYPE>
CArray<TYPE, ARG_TYPE>::CArray() noexcept
    : m_pData(nullptr), m_nSize(0), m_nMaxSize(0), m_nGrowBy(0) {
  static_assert(alignof(TYPE) <= alignof(std::max_align_t),
                "the shared allocator aligns storage for ordinary types only");
}

template <class TYPE, class ARG_TYPE>
CArray<TYPE, ARG_TYPE>::~CArray() {
  RemoveAll();
}

template <class TYPE, class ARG_TYPE>
void CArray<TYPE, ARG_TYPE>::SetSize(int newSize, int growBy) {
  using namespace classlib_detail;
  if (newSize < 0) AfxThrowMemoryException();
  const int step = growBy >= 0 ? growBy : m_nGrowBy;
  if (newSize == 0) {
    RemoveAll();
  } else if (newSize <= m_nMaxSize) {
    if (newSize > m_nSize) {
      ConstructElements(m_pData + m_nSize, m_pData + newSize);
    } else {
      DestroyElements(m_pData + newSize, m_pData + m_nSize);
    }
    m_nSize = newSize;
  } else {
    const int capacity = AfxGrowArrayCapacity(m_nSize, m_nMaxSize, step, newSize);
    TYPE* data = static_cast<TYPE*>(AfxAllocate(AfxArrayStorageBytes(capacity, sizeof(TYPE))));
    try {
      ConstructElements(data + m_nSize, data + newSize);
      try {
        RelocateElements(m_pData, m_pData + m_nSize, data);
      } catch (...) {
        DestroyElements(data + m_nSize, data + newSize);
        throw;
      }
    } catch (...) {
      AfxRelease(data);
      throw;
    }
    AdoptStorage(data, newSize, capacity);
  }
  m_nGrowBy = step;
}

template <class TYPE, class ARG_TYPE>
void CArray<TYPE, ARG_TYPE>::RemoveAll() noexcept {
  classlib_detail::DestroyElements(m_pData, m_pData + m_nSize);
  AfxRelease(m_pData);
  m_pData = nullptr;
  m_nSize = 0;
  m_nMaxSize = 0;
}

template <class TYPE, class ARG_TYPE>
int CArray<TYPE, ARG_TYPE>::Add(ARG_TYPE element) {
  if (m_nSize == INT_MAX) AfxThrowMemoryException();
  // Copied first: the element may be one of this array's own, which growth moves.
  TYPE added(element);
  const int index = m_nSize;
  SetSize(index + 1);
  m_pData[index] = std::move(added);
  return index;
}

template <class TYPE, class ARG_TYPE>
template <class ARG, typename std::enable_if<std::is_reference<ARG>::value, int>::type>
int CArray<TYPE, ARG_TYPE>::Add(TYPE&& element) {
  using namespace classlib_detail;
  if (m_nSize == INT_MAX) AfxThrowMemoryException();
  const int index = m_nSize;
  if (index < m_nMaxSize) {
    ::new (static_cast<void*>(m_pData + index)) TYPE(std::move_if_noexcept(element));
    m_nSize = index + 1;
    return index;
  }
  const int capacity = AfxGrowArrayCapacity(m_nSize, m_nMaxSize, m_nGrowBy, index + 1);
  TYPE* data = static_cast<TYPE*>(AfxAllocate(AfxArrayStorageBytes(capacity, sizeof(TYPE))));
  // The new element first: it may be one of this array's own, which relocation moves.
  try {
    ::new (static_cast<void*>(data + index)) TYPE(std::move_if_noexcept(element));
    try {
      RelocateElements(m_pData, m_pData + m_nSize, data);
    } catch (...) {
      data[index].~TYPE();
      throw;
    }
  } catch (...) {
    AfxRelease(data);
    throw;
  }
  AdoptStorage(data, index + 1, capacity);
  return index;
}

template <class TYPE, class ARG_TYPE>
void CArray<TYPE, ARG_TYPE>::AdoptStorage(TYPE* data, int size, int capacity) noexcept {
  classlib_detail::DestroyElements(m_pData, m_pData + m_nSize);
  AfxRelease(m_pData);
  m_pData = data;
  m_nSize = size;
  m_nMaxSize = capacity;
}

template <class TYPE, class ARG_TYPE>
void CArray<TYPE, ARG_TYPE>::InsertAt(int index, ARG_TYPE element, int count) {
  if (count <= 0) return;
  TYPE inserted(element);
  if (index >= m_nSize) {
    if (static_cast<long long>(index) + count > INT_MAX) AfxThrowMemoryException();
    SetSize(index + count);
  } else {
    if (static_cast<long long>(m_nSize) + count > INT_MAX) AfxThrowMemoryException();
    const int oldSize = m_nSize;
    SetSize(oldSize + count);
    for (int i = oldSize - 1; i >= index; --i) m_pData[i + count] = std::move(m_pData[i]);
  }
  for (int i = index; i < index + count; ++i) m_pData[i] = inserted;
}

template <class TYPE, class ARG_TYPE>
void CArray<TYPE, ARG_TYPE>::RemoveAt(int index, int count) noexcept {
  if (index < 0 || index >= m_nSize || count <= 0) return;
  if (count > m_nSize - index) count = m_nSize - index;
  for (int i = index; i + count < m_nSize; ++i) m_pData[i] = std::move(m_pData[i + count]);
  classlib_detail::DestroyElements(m_pData + m_nSize - count, m_pData + m_nSize);
  m_nSize -= count;
}
