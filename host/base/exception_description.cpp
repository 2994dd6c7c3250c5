/*
 * Turns a caught exception into one line of text for a person. Class library exceptions are told
 * apart with IsKindOf and worded from two tables indexed by cause number, while other exceptions
 * are told apart by catch clauses. Both describing functions take ownership of a class library
 * exception: they build the whole text first and call Delete last, since the cause and the
 * run-time class are read from the object.
 */
#include "host/base/exception_description.h"

#include <cstring>
#include <exception>

#include "platform/classlib/exceptions.h"

namespace {

// Falls back to `otherwise` when the exception has no run-time class record. The name is returned
// as a string of its own, so it stays usable after the exception is deleted.
std::string ClassNameOf(const CException* exception, const char* otherwise) {
  const CRuntimeClass* record = exception->GetRuntimeClass();
  return record != nullptr ? record->m_lpszClassName : otherwise;
}

// What each cause of the class library's file exception means, by its number.
const char* const FileCauseWords[] = {
    "no error",                                          // none
    "the file could not be read or written",             // genericException
    "the file was not found",                            // fileNotFound
    "the path is not valid",                             // badPath
    "too many files are open",                           // tooManyOpenFiles
    "access is denied",                                  // accessDenied
    "an object's data is cut short or cannot be right",  // invalidFile
    "the current directory cannot be removed",           // removeCurrentDir
    "the directory is full",                             // directoryFull
    "the file cannot be positioned there",               // badSeek
    "a hardware error of the disk",                      // hardIO
    "another program has the file open",                 // sharingViolation
    "another program has the file locked",               // lockViolation
    "the disk is full",                                  // diskFull
    "the file ends early",                               // endOfFile
};

// What each cause of the class library's archive exception means, by its number.
const char* const ArchiveCauseWords[] = {
    "no error",                                                // none
    "a string or object tag that cannot be right",             // genericException
    "an archive open for reading was written to",              // readOnly
    "it ends in the middle of an object",                      // endOfFile
    "an archive open for writing was read from",               // writeOnly
    "an object refers to a class not stored before it",        // badIndex
    "an object of a class this program does not know",         // badClass
    "an object of a layout version this program cannot read",  // badSchema
};

// N is deduced from the table, so a row added at its end widens the accepted range by itself. Rows
// must stay in the order of the cause numbers, because the number is the index. The archive table
// has 8 rows: causes 0 to 7 give words, while 99 or -2 gives the numbered fallback.
template <std::size_t N>
std::string CauseText(const char* const (&words)[N], int cause, const char* kind) {
  if (cause >= 0 && static_cast<std::size_t>(cause) < N) return words[cause];
  return std::string(kind) + " error of unknown cause " + std::to_string(cause);
}

}  // namespace

std::string FileCauseText(int cause) { return CauseText(FileCauseWords, cause, "file"); }

std::string ArchiveCauseText(int cause) { return CauseText(ArchiveCauseWords, cause, "archive"); }

// The exception must not be null, and the caller's pointer is invalid once this returns.
std::string DescribeClassLibraryException(CException* exception) {
  std::string text;
  if (exception->IsKindOf(RUNTIME_CLASS(CFileException))) {
    auto* file = static_cast<CFileException*>(exception);
    // Only a positive system error is used: ENOENT reads as the system's own words, while 0 or -1
    // leaves the description to the cause.
    if (file->m_lOsError > 0) {
      text = std::strerror(static_cast<int>(file->m_lOsError));
    } else {
      text = FileCauseText(file->m_cause);
    }
  } else if (exception->IsKindOf(RUNTIME_CLASS(CArchiveException))) {
    text = ArchiveCauseText(static_cast<CArchiveException*>(exception)->m_cause);
  } else if (exception->IsKindOf(RUNTIME_CLASS(CMemoryException))) {
    text = "out of memory";
  } else {
    text = ClassNameOf(exception, "class library exception");
  }
  exception->Delete();
  return text;
}

// Rethrows the exception being handled so that the catch clauses can sort it by type. With none
// being handled, the bare throw would end the process through std::terminate.
std::string DescribeCurrentException() {
  try {
    throw;
  } catch (CException* exception) {
    std::string text = "the module raised " + ClassNameOf(exception, "a class library exception");
    // Only a file exception has its cause added, as in "the module raised CFileException (the disk
    // is full)"; others are named by class alone.
    if (exception->IsKindOf(RUNTIME_CLASS(CFileException))) {
      text += " (" + FileCauseText(static_cast<CFileException*>(exception)->m_cause) + ")";
    }
    exception->Delete();
    return text;
  } catch (const std::exception& exception) {  // HostFailure among them
    return exception.what();
  } catch (...) {
    return "an unknown exception left the module";
  }
}
