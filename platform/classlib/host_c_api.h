/* The class library's C functions for hosts that are not built with g++: filling and
   reading its strings, reading a delivered CRawData, deleting a delivered object.

   Contract:
   - Compiles as C89 and as C++; included by asciidrv/host.h, which explains how a C host
     meets these types in the module's services.
   - C names, the C calling convention (cdecl) on both platforms; none of the functions
     raises a C++ exception (running out of memory is an answer of 0).
   - A string or object is seen only through a pointer to an incomplete type: the class
     library's CString (one pointer in size) and CObject; texts are GBK bytes.
   - Exported from CLASSLIB_1.2 on (libclasslib.so.1's version node; classlib.dll's
     export table). */
#ifndef ASCIIDRV_CLASSLIB_HOST_C_API_H
#define ASCIIDRV_CLASSLIB_HOST_C_API_H

#include "platform/classlib/classlib_api.h"

/* The C calling convention, spelt out for compilers whose default is another. */
#if defined(_WIN32)
#define CLASSLIB_CDECL __cdecl
#else
#define CLASSLIB_CDECL
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The class library's string (CString: one pointer in size, reference counted). */
typedef struct AsciidrvString AsciidrvString;
/* A data object the module delivers (a CRawData); the host owns it once delivered. */
typedef struct AsciidrvObject AsciidrvObject;

/* The string's bytes, followed by a zero byte; "" for an empty string. Valid while the
   string is unchanged (for a service's argument: until the service returns). */
CLASSLIB_API const char* CLASSLIB_CDECL AfxHostGetText(const AsciidrvString* text);
/* The string's length in bytes (zero bytes it holds included). */
CLASSLIB_API int CLASSLIB_CDECL AfxHostGetLength(const AsciidrvString* text);
/* Replaces the string's text with `length` bytes (length <= 0 or null bytes: empty).
   1 when done, 0 when memory ran out, the string then unchanged. */
CLASSLIB_API int CLASSLIB_CDECL AfxHostSetText(AsciidrvString* text, const char* bytes, int length);

/* A delivered CRawData: writes its channel key and time stamp (either pointer may be
   null) and answers how many values it holds; -1 for an object that is no CRawData, with
   nothing written. */
CLASSLIB_API int CLASSLIB_CDECL AfxHostReadRawData(const AsciidrvObject* data, int* channelKey,
                                                   double* time);
/* Value `index` (0 .. count - 1) of a delivered CRawData: writes its device number,
   request code, channel number and value (any pointer may be null); 1 when written, 0 for
   an index out of range, an object that is no CRawData or an element that is no value. */
CLASSLIB_API int CLASSLIB_CDECL AfxHostReadRawDataValue(const AsciidrvObject* data, int index,
                                                        int* deviceNumber, int* requestCode,
                                                        int* channelNumber, double* value);
/* Deletes a delivered object through its virtual destructor, which lives in the module:
   every object is deleted before the module is unloaded. Null does nothing. */
CLASSLIB_API void CLASSLIB_CDECL AfxHostDeleteObject(AsciidrvObject* object);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* ASCIIDRV_CLASSLIB_HOST_C_API_H */
