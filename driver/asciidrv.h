// asciidrv: the module's interface with its host.
//
// The host loads the module, calls the eight exports below and, through Startup, lends it
// eleven services. Every export and service uses the C calling convention and takes each
// argument as one 32-bit value in the product build (32-bit x86). The module calls the
// services only from the thread that runs DoRead, and never while it holds its own lock.
//
// Texts are GBK. A CString crossing this interface is the class library's shared string
// (cstring.h of the class library): host and module link the same class library.
#pragma once

// asciidrv/host.h is the C view of this interface; the two do not meet in one file.
#define ASCIIDRV_CXX_INTERFACE 1
#if defined(ASCIIDRV_HOST_H)
#error "asciidrv/asciidrv.h and asciidrv/host.h declare the exports differently: include one"
#endif

#include "platform/classlib/cstring.h"

class CRawData;

// On Windows the module's definition file (generated from exports.map) names the exports.
#if defined(_WIN32)
#define ASCIIDRV_EXPORT extern "C"
#else
#define ASCIIDRV_EXPORT extern "C" __attribute__((visibility("default")))
#endif

extern "C" {

// --- Host services, in Startup's argument order (slot numbers in brackets) ------------

// [1] Hands a filled data object to the host, which owns it from then on (and deletes it
//     through its virtual destructor). Called with the integer 0 as second argument.
typedef void (*DeliverDataService)(CRawData* data, int reserved);
// [2] The time stamp for a data object, stored unchanged as its Time.
typedef double (*GetTimeService)(void);
// [3] One failure text; the host receives its own reference to the string.
typedef void (*ReportErrorService)(CString text);
// [5] Sends the whole frame text, terminator included. Called with 0 as third argument.
typedef void (*WritePortService)(int port, const CString* frame, int reserved);
// [7] Fills `reply` (empty when called) with the characters read up to and including the
//     terminator byte; leaves it empty when nothing arrives.
typedef void (*ReadPortUntilService)(int port, int terminator, CString* reply);
// [8] Readies the port for an exchange (a host discards stale input here).
typedef void (*PreparePortService)(int port);
// [9] mode 1 acquires the port for the caller (non-zero result: now held; 0: not
//     acquired), mode 0 releases it. Called with 0 as third argument.
typedef int (*LockPortService)(int port, int mode, int reserved);
// [4], [6], [10], [11]: stored, never called.
typedef void* UnusedService;

}  // extern "C"

enum LockPortMode { LockPortRelease = 0, LockPortAcquire = 1 };

// The eleven values given to Startup, kept in its argument order.
struct HostServices {
  DeliverDataService DeliverData;      // 1
  GetTimeService GetTime;              // 2
  ReportErrorService ReportError;      // 3
  UnusedService Slot4;                 // 4
  WritePortService WritePort;          // 5
  UnusedService Slot6;                 // 6
  ReadPortUntilService ReadPortUntil;  // 7
  PreparePortService PreparePort;      // 8
  LockPortService LockPort;            // 9
  UnusedService Slot10;                // 10
  UnusedService Slot11;                // 11
};

// The argument block of DoFunction: five consecutive 32-bit fields in the product build.
struct DriverFunctionArguments {
  int Field1;           // must be 1
  int Field2;           // not read
  int Field3;           // not read
  int Field4;           // must be 0
  const double* Value;  // the argument's value
};

// --- Exports ----------------------------------------------------------------------------

// Stores the services, empties both request lists, switches read-back on and creates the
// driver lock. Called once before any AppendRead, DoRead or DoFunction; again only after
// Shutdown. Not to be called while another export runs.
//
// AppendRead, DoRead and DoFunction called outside the host's contract (before the first
// Startup, or after Shutdown) do nothing and answer as an idle module does: AppendRead
// queues nothing and answers 1, DoRead serves nothing, calls no service and answers 1,
// DoFunction runs nothing, writes no message and answers 0.
ASCIIDRV_EXPORT void Startup(DeliverDataService deliverData, GetTimeService getTime,
                             ReportErrorService reportError, UnusedService slot4,
                             WritePortService writePort, UnusedService slot6,
                             ReadPortUntilService readPortUntil, PreparePortService preparePort,
                             LockPortService lockPort, UnusedService slot10, UnusedService slot11);
// Deletes the driver lock; queued requests stay until the next Startup or unload. Does
// nothing when the driver is not started.
ASCIIDRV_EXPORT void Shutdown(void);
// The driver's version, 1.0. May be called at any time while the module is loaded.
ASCIIDRV_EXPORT double GetVer(void);
// Accepts and ignores whatever the host passes (the C convention lets the caller pass any
// arguments and remove them itself).
ASCIIDRV_EXPORT void SetLoadedParams(void);
// Row `index` of the driver function table: writes the name, the display text and the
// function number; 1 for a valid index, else 0 with nothing written.
ASCIIDRV_EXPORT int GetFunctionNames(char* name, char* display, int* functionNumber,
                                     unsigned int index);
// Runs driver function `functionNumber` with its argument block; a failure text goes to
// `message`. 1 when the function exists, else 0.
ASCIIDRV_EXPORT int DoFunction(int unused1, int functionNumber, int unused3, int unused4,
                               const DriverFunctionArguments* arguments, char* message);
// Queues one channel request (codes 300 and 500; others are ignored). Always 1. The texts
// are copied before it returns; a null text reads as empty.
ASCIIDRV_EXPORT int AppendRead(int port, int channelKey, int deviceNumber, int requestCode,
                               int channelNumber, int aux1, int aux2, int aux3, int aux4,
                               const char* valueText, const char* auxText2, int writeFlag,
                               const char* auxText1, const char* channelName);
// One poll cycle for `port`: 1 when it ran (or nothing was queued), 0 when the driver lock
// was busy and nothing was taken.
ASCIIDRV_EXPORT int DoRead(int port);

// Pointer types of the exports, for hosts that look them up at run time.
extern "C" {
typedef void (*StartupExport)(DeliverDataService, GetTimeService, ReportErrorService, UnusedService,
                              WritePortService, UnusedService, ReadPortUntilService,
                              PreparePortService, LockPortService, UnusedService, UnusedService);
typedef void (*ShutdownExport)(void);
typedef double (*GetVerExport)(void);
typedef void (*SetLoadedParamsExport)(void);
typedef int (*GetFunctionNamesExport)(char*, char*, int*, unsigned int);
typedef int (*DoFunctionExport)(int, int, int, int, const DriverFunctionArguments*, char*);
typedef int (*AppendReadExport)(int, int, int, int, int, int, int, int, int, const char*,
                                const char*, int, const char*, const char*);
typedef int (*DoReadExport)(int);
}
