// The growth rule and CObArray.
#include "platform/classlib/arrays.h"

#include <climits>
#include <cstring>

// What callers compile inline (object_array_inline.h), defined here as the library's own
// exported function.
#define CLASSLIB_OBJECT_ARRAY_INLINE
#include "platform/classlib/object_array_inline.h"
#undef CLASSLIB_OBJECT_ARRAY_INLINE

namespace {

// The step after the first allocation, when none is set: an eighth of the size, so that
// large arrays reallocate rarely, but at least 4 and at most 1024 elements.
constexpr int kSmallestStep = 4;
constexpr int kLargestStep = 1024;

// The bodies of AfxGrowArrayCapacity and AfxArrayStorageBytes, which the arrays of this
// library call directly.
int GrownCapacity(int size, int capacity, int growBy, int needed) noexcept {
  if (needed <= capacity) return capacity;
  if (capacity == 0) return growBy > needed ? growBy : needed;
  int step = growBy;
  if (step <= 0) {
    step = size / 8;
    if (step < kSmallestStep) step = kSmallestStep;
    if (step > kLargestStep) step = kLargestStep;
  }
  const long long grown = static_cast<long long>(capacity) + step;
  if (grown > INT_MAX) return needed;  // no room for a step: exactly what is needed
  return grown > needed ? static_cast<int>(grown) : needed;
}

std::size_t StorageBytes(int capacity, std::size_t elementSize) {
  // Byte counts beyond PTRDIFF_MAX cannot be allocated (nor indexed) on any platform.
  if (capacity < 0 || static_cast<unsigned long long>(capacity) > PTRDIFF_MAX / elementSize) {
    AfxThrowMemoryException();
  }
  return static_cast<std::size_t>(capacity) * elementSize;
}

}  // namespace

int AfxGrowArrayCapacity(int size, int capacity, int growBy, int needed) {
  return GrownCapacity(size, capacity, growBy, needed);
}

std::size_t AfxArrayStorageBytes(int capacity, std::size_t elementSize) {
  return StorageBytes(capacity, elementSize);
}

CObArray::CObArray() noexcept : m_pData(nullptr), m_nSize(0), m_nMaxSize(0), m_nGrowBy(0) {}

CObArray::~CObArray() { AfxRelease(m_pData); }

void CObArray::SetSize(int newSize, int growBy) {
  if (newSize < 0) AfxThrowMemoryException();
  const int step = growBy >= 0 ? growBy : m_nGrowBy;
  if (newSize == 0) {
    RemoveAll();
  } else if (newSize <= m_nMaxSize) {
    if (newSize > m_nSize) {
      std::memset(m_pData + m_nSize, 0, sizeof(CObject*) * (newSize - m_nSize));
    }
    m_nSize = newSize;
  } else {
    const int capacity = GrownCapacity(m_nSize, m_nMaxSize, step, newSize);
    auto* data = static_cast<CObject**>(AfxAllocate(StorageBytes(capacity, sizeof(CObject*))));
    if (m_nSize > 0) std::memcpy(data, m_pData, sizeof(CObject*) * m_nSize);
    std::memset(data + m_nSize, 0, sizeof(CObject*) * (newSize - m_nSize));
    AfxRelease(m_pData);
    m_pData = data;
    m_nSize = newSize;
    m_nMaxSize = capacity;
  }
  m_nGrowBy = step;
}

void CObArray::RemoveAll() noexcept {
  AfxRelease(m_pData);
  m_pData = nullptr;
  m_nSize = 0;
  m_nMaxSize = 0;
}

int CObArray::AddGrowing(CObject* element) {
  if (m_nSize == INT_MAX) AfxThrowMemoryException();
  const int index = m_nSize;
  const int capacity = GrownCapacity(m_nSize, m_nMaxSize, m_nGrowBy, index + 1);
  auto* data = static_cast<CObject**>(AfxAllocate(StorageBytes(capacity, sizeof(CObject*))));
  if (index > 0) std::memcpy(data, m_pData, sizeof(CObject*) * index);
  data[index] = element;
  if (m_pData != nullptr) AfxRelease(m_pData);  // an empty array's first growth has none
  m_pData = data;
  m_nSize = index + 1;
  m_nMaxSize = capacity;
  return index;
}

void CObArray::InsertAt(int index, CObject* element, int count) {
  if (count <= 0) return;
  if (index >= m_nSize) {
    if (static_cast<long long>(index) + count > INT_MAX) AfxThrowMemoryException();
    SetSize(index + count);
  } else {
    if (static_cast<long long>(m_nSize) + count > INT_MAX) AfxThrowMemoryException();
    const int oldSize = m_nSize;
    SetSize(oldSize + count);
    std::memmove(m_pData + index + count, m_pData + index, sizeof(CObject*) * (oldSize - index));
  }
  for (int i = index; i < index + count; ++i) m_pData[i] = element;
}

void CObArray::RemoveAt(int index, int count) noexcept {
  if (index < 0 || index >= m_nSize || count <= 0) return;
  if (count > m_nSize - index) count = m_nSize - index;
  std::memmove(m_pData + index, m_pData + index + count,
               sizeof(CObject*) * (m_nSize - index - count));
  m_nSize -= count;
}

#if defined(__i386__)
// The arrays are part of the shared object layouts: pin them in the 32-bit build. The
// checks sit in member functions of derived classes, where the fields are accessible and
// the classes complete.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
namespace {

template <class Array>
struct ArrayLayoutCheck : Array {
  static constexpr bool Check() {
    static_assert(sizeof(Array) == 20, "an array is 20 bytes");
    static_assert(offsetof(ArrayLayoutCheck, m_pData) == 4, "after the table pointer: elements");
    static_assert(offsetof(ArrayLayoutCheck, m_nSize) == 8, "then the size");
    static_assert(offsetof(ArrayLayoutCheck, m_nMaxSize) == 12, "then the capacity");
    static_assert(offsetof(ArrayLayoutCheck, m_nGrowBy) == 16, "then the growth step");
    return true;
  }
};

static_assert(ArrayLayoutCheck<CObArray>::Check());
static_assert(ArrayLayoutCheck<CArray<int>>::Check());

}  // namespace
#pragma GCC diagnostic pop
#endif
