// Readable descriptions of exceptions the host catches but did not throw: those of the
// class library (which are thrown as pointers and must be released with Delete) and
// whatever else leaves the module. The class library's run-time class record names an
// exception's class, since C++ RTTI does not cross the module.
#pragma once

#include <string>

class CException;

// A class library exception as the reason of a failed file or archive operation ("No
// such file or directory", "archive error, cause 3", "out of memory"); releases it.
std::string DescribeClassLibraryException(CException* exception);

// The exception now being handled, as the reason a DoRead failed: "the module raised
// CMemoryException", a HostFailure's own message, or any other exception's text. Call
// only inside a catch block; a class library exception is released.
std::string DescribeCurrentException();
