// The class library's exceptions.
//
// Contract:
// - Exceptions are thrown as pointers (`throw new CFileException(...)`, or through the
//   AfxThrow functions) and caught as `CException*` or a derived pointer. Whoever catches
//   one and does not pass it on releases it with Delete().
// - The memory exception is one shared object, made before memory runs out; its Delete()
//   does nothing, so it can be thrown when nothing more can be allocated.
// - Exception objects come from the ordinary heap, not from the shared allocator.
#pragma once

#include <cstddef>

#include "platform/classlib/classlib_api.h"
#include "platform/classlib/cstring.h"
#include "platform/classlib/object.h"

class CLASSLIB_API CException : public CObject {
  DECLARE_DYNAMIC(CException)
 public:
  explicit CException(bool autoDelete = true) noexcept;
  ~CException() override;
  // Releases the exception: deletes it when it was made to be deleted, else does nothing.
  virtual void Delete() noexcept;

  static void* operator new(std::size_t size);
  static void operator delete(void* block) noexcept;

 protected:
  bool m_bAutoDelete;
};

class CLASSLIB_API CMemoryException : public CException {
  DECLARE_DYNAMIC(CMemoryException)
 public:
  explicit CMemoryException(bool autoDelete = true) noexcept;
};

class CLASSLIB_API CFileException : public CException {
  DECLARE_DYNAMIC(CFileException)
 public:
  enum Cause {
    none = 0,
    genericException = 1,
    fileNotFound = 2,
    badPath = 3,
    tooManyOpenFiles = 4,
    accessDenied = 5,
    invalidFile = 6,
    removeCurrentDir = 7,
    directoryFull = 8,
    badSeek = 9,
    hardIO = 10,
    sharingViolation = 11,
    lockViolation = 12,
    diskFull = 13,
    endOfFile = 14,
  };
  explicit CFileException(int cause = none, long osError = -1, const char* fileName = nullptr);

  int m_cause;
  long m_lOsError;
  CString m_strFileName;  // empty when no file is named
};

class CLASSLIB_API CArchiveException : public CException {
  DECLARE_DYNAMIC(CArchiveException)
 public:
  enum Cause {
    none = 0,
    genericException = 1,
    readOnly = 2,
    endOfFile = 3,
    writeOnly = 4,
    badIndex = 5,
    badClass = 6,
    badSchema = 7,
  };
  explicit CArchiveException(int cause = none, const char* fileName = nullptr);

  int m_cause;
  CString m_strFileName;
};

[[noreturn]] CLASSLIB_API void AfxThrowMemoryException();
[[noreturn]] CLASSLIB_API void AfxThrowFileException(int cause, long osError = -1,
                                                     const char* fileName = nullptr);
[[noreturn]] CLASSLIB_API void AfxThrowArchiveException(int cause, const char* fileName = nullptr);
