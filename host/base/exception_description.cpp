/*
 * Turns a caught exception into text, choosing the wording by the class library's own type
 * records. Both public functions build the text first and then release a class library exception,
 * so the pointer must not be used afterwards.
 */
#include "host/base/exception_description.h"

#include <cstring>
#include <exception>

#include "platform/classlib/exceptions.h"

namespace {

std::string ClassNameOf(const CException* exception, const char* otherwise) {
  const CRuntimeClass* record = exception->GetRuntimeClass();
  return record != nullptr ? record->m_lpszClassName : otherwise;
}

}  // namespace

std::string DescribeClassLibraryException(CException* exception) {
  std::string text;
  if (exception->IsKindOf(RUNTIME_CLASS(CFileException))) {
    auto* file = static_cast<CFileException*>(exception);
    // Without a positive system error number there is no system text to look up, so the cause
    // number is reported instead.
    if (file->m_lOsError > 0) {
      text = std::strerror(static_cast<int>(file->m_lOsError));
    } else {
      text = "file error, cause " + std::to_string(file->m_cause);
    }
  } else if (exception->IsKindOf(RUNTIME_CLASS(CArchiveException))) {
    text = "archive error, cause " +
           std::to_string(static_cast<CArchiveException*>(exception)->m_cause);
  } else if (exception->IsKindOf(RUNTIME_CLASS(CMemoryException))) {
    text = "out of memory";
  } else {
    text = ClassNameOf(exception, "class library exception");
  }
  exception->Delete();
  return text;
}

std::string DescribeCurrentException() {
  try {
    // Rethrows the exception being handled so that the handlers below can sort it by type; with
    // none being handled, this would end the process through std::terminate.
    throw;
  } catch (CException* exception) {
    std::string text = "the module raised " + ClassNameOf(exception, "a class library exception");
    if (exception->IsKindOf(RUNTIME_CLASS(CFileException))) {
      text += " (cause " + std::to_string(static_cast<CFileException*>(exception)->m_cause) + ")";
    }
    exception->Delete();
    return text;
  } catch (const std::exception& exception) {  // HostFailure among them
    return exception.what();
  } catch (...) {
    return "an unknown exception left the module";
  }
}
