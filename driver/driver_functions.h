// Driver functions: the named calls a host lists with GetFunctionNames and runs with
// DoFunction. This driver offers one, SetParaReadBack, which switches the read-back after
// parameter writes through ReadBackOff.
#pragma once

#include "driver/asciidrv.h"
#include "platform/classlib/cstring.h"
#include "requests/scheduling_state.h"

// One row of DriverFunctionTable. Texts are GBK.
struct DriverFunctionRow {
  const char* Name;
  const char* Description;
  int FunctionNumber;
  // Runs the function with the host's argument block; a failure text goes to `message`.
  // Called with DriverLock held.
  void (*Run)(SchedulingState& state, const DriverFunctionArguments* arguments, char* message);
};

extern const DriverFunctionRow DriverFunctionTable[];
extern const unsigned int DriverFunctionCount;

// Writes the text's bytes and one terminating zero into `buffer`, nothing more. REQUIRES:
// the buffer holds GetLength() + 1 bytes. The most this driver writes is the display text
// of GetFunctionNames (64 bytes and the zero).
void CopyToBuffer(const CString& text, char* buffer);

// GetFunctionNames: for an index below DriverFunctionCount, the row's name, its display
// text (name, "(", description, ")") and its function number; 1. Else 0, nothing written.
// Touches neither the lock nor the lists.
int ListDriverFunction(unsigned int index, char* name, char* display, int* functionNumber);

// DoFunction: waits for DriverLock, runs the row whose number is `functionNumber` (1) or
// returns 0 for any other number, and releases the lock on every path.
int RunDriverFunction(SchedulingState& state, int functionNumber,
                      const DriverFunctionArguments* arguments, char* message);
