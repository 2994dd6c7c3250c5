/* asciidrv/host.h: the module's interface as a C compiler sees it, for hosts that are not
   built with g++ (C, Delphi, LabVIEW, .NET through P/Invoke, ...).

   Contract:
   - Compiles as C89 and as C++. It declares the eight exports, the services' function
     types and the few C functions of the class library that such a host needs to serve
     them; nothing of it needs the class library's C++ headers.
   - Every function here, export, service or class library function, uses the C calling
     convention (cdecl) and takes each argument as one 32-bit value in the product build.
   - Strings and data objects are the class library's; a C host sees them only through
     pointers to the incomplete types below and reads or fills them with the AfxHost...
     functions. Texts are GBK bytes.
   - A service that the C++ interface (asciidrv.h) declares with a CString argument "by
     value" receives a pointer to the module's temporary copy: g++ passes a class with a
     copy constructor that way, on Linux and on Windows alike. The module frees that copy
     when the service returns, so the host reads it during the call and never frees it.
   - A C++ host includes either this header or asciidrv.h, not both: the exports are
     declared here with the C view of their argument types. */
#ifndef ASCIIDRV_HOST_H
#define ASCIIDRV_HOST_H

#if defined(__cplusplus) && defined(ASCIIDRV_CXX_INTERFACE)
#error "asciidrv/host.h is the C view of asciidrv/asciidrv.h: include one of them, not both"
#endif

#include "platform/classlib/host_c_api.h"

#ifdef __cplusplus
extern "C" {
#endif

/* --- Host services, in Startup's argument order (slot numbers in brackets) ----------- */

/* [1] A filled data object, the host's from now on: read it with AfxHostReadRawData and
       AfxHostReadRawDataValue, then free it with AfxHostDeleteObject. Second argument 0. */
typedef void(CLASSLIB_CDECL* AsciidrvDeliverData)(AsciidrvObject* data, int reserved);
/* [2] The time stamp of the data object about to be read, stored unchanged. */
typedef double(CLASSLIB_CDECL* AsciidrvGetTime)(void);
/* [3] One failure text: the module's temporary copy (see the contract above). */
typedef void(CLASSLIB_CDECL* AsciidrvReportError)(const AsciidrvString* text);
/* [5] The whole frame text, terminator included. Third argument 0. */
typedef void(CLASSLIB_CDECL* AsciidrvWritePort)(int port, const AsciidrvString* frame,
                                                int reserved);
/* [7] Fill the empty `reply` (AfxHostSetText) with the characters read up to and including
       the terminator byte; leave it empty when nothing arrives. */
typedef void(CLASSLIB_CDECL* AsciidrvReadPortUntil)(int port, int terminator,
                                                    AsciidrvString* reply);
/* [8] Ready the port for an exchange (discard stale input). */
typedef void(CLASSLIB_CDECL* AsciidrvPreparePort)(int port);
/* [9] mode 1 acquires the port (non-zero: now held; 0: not acquired), mode 0 releases it.
       Third argument 0. */
typedef int(CLASSLIB_CDECL* AsciidrvLockPort)(int port, int mode, int reserved);
/* [4], [6], [10], [11]: stored, never called; null will do. */
typedef void* AsciidrvUnusedService;

/* DoFunction's argument block: five consecutive 32-bit fields in the product build. */
typedef struct AsciidrvFunctionArguments {
  int Field1;          /* must be 1 */
  int Field2;          /* not read */
  int Field3;          /* not read */
  int Field4;          /* must be 0 */
  const double* Value; /* the argument's value */
} AsciidrvFunctionArguments;

/* --- The module's exports (docs/host-integration.md describes each) ------------------
   Declared for a host that links the module's import library; a host that loads the
   module at run time looks them up by these names and uses the pointer types below. */
void CLASSLIB_CDECL Startup(AsciidrvDeliverData deliverData, AsciidrvGetTime getTime,
                            AsciidrvReportError reportError, AsciidrvUnusedService slot4,
                            AsciidrvWritePort writePort, AsciidrvUnusedService slot6,
                            AsciidrvReadPortUntil readPortUntil, AsciidrvPreparePort preparePort,
                            AsciidrvLockPort lockPort, AsciidrvUnusedService slot10,
                            AsciidrvUnusedService slot11);
void CLASSLIB_CDECL Shutdown(void);
double CLASSLIB_CDECL GetVer(void);
void CLASSLIB_CDECL SetLoadedParams(void);
int CLASSLIB_CDECL GetFunctionNames(char* name, char* display, int* functionNumber,
                                    unsigned int index);
int CLASSLIB_CDECL DoFunction(int unused1, int functionNumber, int unused3, int unused4,
                              const AsciidrvFunctionArguments* arguments, char* message);
int CLASSLIB_CDECL AppendRead(int port, int channelKey, int deviceNumber, int requestCode,
                              int channelNumber, int aux1, int aux2, int aux3, int aux4,
                              const char* valueText, const char* auxText2, int writeFlag,
                              const char* auxText1, const char* channelName);
int CLASSLIB_CDECL DoRead(int port);

typedef void(CLASSLIB_CDECL* AsciidrvStartupExport)(AsciidrvDeliverData, AsciidrvGetTime,
                                                    AsciidrvReportError, AsciidrvUnusedService,
                                                    AsciidrvWritePort, AsciidrvUnusedService,
                                                    AsciidrvReadPortUntil, AsciidrvPreparePort,
                                                    AsciidrvLockPort, AsciidrvUnusedService,
                                                    AsciidrvUnusedService);
typedef void(CLASSLIB_CDECL* AsciidrvShutdownExport)(void);
typedef double(CLASSLIB_CDECL* AsciidrvGetVerExport)(void);
typedef void(CLASSLIB_CDECL* AsciidrvSetLoadedParamsExport)(void);
typedef int(CLASSLIB_CDECL* AsciidrvGetFunctionNamesExport)(char*, char*, int*, unsigned int);
typedef int(CLASSLIB_CDECL* AsciidrvDoFunctionExport)(int, int, int, int,
                                                      const AsciidrvFunctionArguments*, char*);
typedef int(CLASSLIB_CDECL* AsciidrvAppendReadExport)(int, int, int, int, int, int, int, int, int,
                                                      const char*, const char*, int, const char*,
                                                      const char*);
typedef int(CLASSLIB_CDECL* AsciidrvDoReadExport)(int);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* ASCIIDRV_HOST_H */
