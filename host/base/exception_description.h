// Readable descriptions of exceptions the host catches but did not throw: those of the
// class library (which are thrown as pointers and must be released with Delete) and
// whatever else leaves the module. The class library's run-time class record names an
// exception's class, since C++ RTTI does not cross the module.
#pragma once

#include <string>

class CException;

// A class library exception as the reason of a failed file or archive operation ("No
// such file or directory", "it ends in the middle of an object", "out of memory");
// releases it. The operating system's error is named where there is one, else the cause.
std::string DescribeClassLibraryException(CException* exception);

// The words for a cause of the class library's file and archive exceptions (their Cause
// numbers): the one table of them, so that no output shows a bare number.
std::string FileCauseText(int cause);
std::string ArchiveCauseText(int cause);

// The exception now being handled, as the reason a DoRead failed: "the module raised
// CMemoryException", a HostFailure's own message, or any other exception's text. Call
// only inside a catch block; a class library exception is released.
std::string DescribeCurrentException();
