// The class library's exceptions and the AfxThrow functions.
#include "platform/classlib/exceptions.h"

#include <cstdlib>
#include <new>

IMPLEMENT_DYNAMIC(CException, CObject)
IMPLEMENT_DYNAMIC(CMemoryException, CException)
IMPLEMENT_DYNAMIC(CFileException, CException)
IMPLEMENT_DYNAMIC(CArchiveException, CException)

namespace {

// The one memory exception of the process. It lives in static storage and is never
// destroyed, so that it can be thrown when nothing can be allocated, even while the
// process exits.
CMemoryException* SharedMemoryException() noexcept {
  alignas(CMemoryException) static unsigned char storage[sizeof(CMemoryException)];
  static CMemoryException* const shared = ::new (storage) CMemoryException(false);
  return shared;
}

// Made at load, before any allocation can fail.
[[maybe_unused]] CMemoryException* const sharedAtLoad = SharedMemoryException();

// A file name for an exception. An exception must be makeable when the shared allocator
// refuses, so a name that cannot be copied is left out rather than replacing the
// exception being raised.
CString FileNameOrEmpty(const char* fileName) noexcept {
  try {
    return CString(fileName);
  } catch (CException* failure) {
    failure->Delete();
    return CString();
  }
}

}  // namespace

CException::CException(bool autoDelete) noexcept : m_bAutoDelete(autoDelete) {}

CException::~CException() = default;

void CException::Delete() noexcept {
  if (m_bAutoDelete) delete this;
}

void* CException::operator new(std::size_t size) {
  void* block = std::malloc(size);
  if (block == nullptr) AfxThrowMemoryException();
  return block;
}

void CException::operator delete(void* block) noexcept { std::free(block); }

CMemoryException::CMemoryException(bool autoDelete) noexcept : CException(autoDelete) {}

CFileException::CFileException(int cause, long osError, const char* fileName)
    : m_cause(cause), m_lOsError(osError), m_strFileName(FileNameOrEmpty(fileName)) {}

CArchiveException::CArchiveException(int cause, const char* fileName)
    : m_cause(cause), m_strFileName(FileNameOrEmpty(fileName)) {}

void AfxThrowMemoryException() { throw SharedMemoryException(); }

void AfxThrowFileException(int cause, long osError, const char* fileName) {
  throw new CFileException(cause, osError, fileName);
}

void AfxThrowArchiveException(int cause, const char* fileName) {
  throw new CArchiveException(cause, fileName);
}
