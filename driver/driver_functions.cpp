#include "driver/driver_functions.h"

#include <cstring>

namespace {

// SetParaReadBack's argument: from this value up read-back is off, below it on. A value
// that does not compare (not a number) switches it on.
constexpr double ReadBackOffThreshold = 0.999;

// Written to the message buffer for a malformed argument block (field 1 must be 1, field 4
// must be 0).
constexpr const char* ParameterInputErrorText = "参数输入错误\n";

void SetParaReadBack(SchedulingState& state, const DriverFunctionArguments* arguments,
                     char* message) {
  // A missing block or value pointer is as malformed as wrong fields.
  if (arguments == nullptr || arguments->Field1 != 1 || arguments->Field4 != 0 ||
      arguments->Value == nullptr) {
    CopyToBuffer(CString(ParameterInputErrorText), message);
    return;
  }
  const bool off = *arguments->Value >= ReadBackOffThreshold;
  state.ReadBackOff.store(off ? 1 : 0, std::memory_order_release);
}

}  // namespace

const DriverFunctionRow DriverFunctionTable[] = {
    {"SetParaReadBack", "0 = 写入参数时自动读回(默认) 1 = 写入参数无回读", 1, &SetParaReadBack},
};
const unsigned int DriverFunctionCount =
    sizeof(DriverFunctionTable) / sizeof(DriverFunctionTable[0]);

void CopyToBuffer(const CString& text, char* buffer) {
  const int length = text.GetLength();
  std::memcpy(buffer, text.GetString(), static_cast<std::size_t>(length));
  buffer[length] = '\0';
}

int ListDriverFunction(unsigned int index, char* name, char* display, int* functionNumber) {
  if (index >= DriverFunctionCount) return 0;
  const DriverFunctionRow& row = DriverFunctionTable[index];
  const CString rowName(row.Name);
  CopyToBuffer(rowName, name);
  CopyToBuffer(rowName + "(" + row.Description + ")", display);
  *functionNumber = row.FunctionNumber;
  return 1;
}

int RunDriverFunction(SchedulingState& state, int functionNumber,
                      const DriverFunctionArguments* arguments, char* message) {
  EnterCriticalSection(&state.DriverLock);
  CriticalSectionExit leave(state.DriverLock);
  for (unsigned int index = 0; index < DriverFunctionCount; ++index) {
    const DriverFunctionRow& row = DriverFunctionTable[index];
    if (row.FunctionNumber == functionNumber) {
      row.Run(state, arguments, message);
      return 1;
    }
  }
  return 0;
}
