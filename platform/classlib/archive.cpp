// Class records in archives. (Placeholder until the archive lands: both refuse.)
#include "platform/classlib/archive.h"

#include "platform/classlib/exceptions.h"
#include "platform/classlib/object.h"

void CRuntimeClass::Store(CArchive&) const {
  AfxThrowArchiveException(CArchiveException::genericException);
}

CRuntimeClass* CRuntimeClass::Load(CArchive&, unsigned int*) {
  AfxThrowArchiveException(CArchiveException::genericException);
}
