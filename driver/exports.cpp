// The eight exports: the only names the module's dynamic symbol table defines
// (exports.map). Each forwards to the subsystem that does the work.
#include "driver/asciidrv.h"
#include "driver/driver_functions.h"
#include "driver/module_state.h"
#include "requests/intake.h"
#include "requests/poll_cycle.h"

namespace {

constexpr double DriverVersion = 1.0;

}  // namespace

// A module whose load did not complete stays inert: it never starts, queues nothing and
// serves nothing, so no export touches state that was never made.

void Startup(DeliverDataService deliverData, GetTimeService getTime, ReportErrorService reportError,
             UnusedService slot4, WritePortService writePort, UnusedService slot6,
             ReadPortUntilService readPortUntil, PreparePortService preparePort,
             LockPortService lockPort, UnusedService slot10, UnusedService slot11) {
  if (!ModuleIsUsable()) return;
  ModuleHostServices() =
      HostServices{deliverData,   getTime,     reportError, slot4,  writePort, slot6,
                   readPortUntil, preparePort, lockPort,    slot10, slot11};
  SchedulingState& state = ModuleScheduling();
  // The lock does not exist yet: nothing else may run now.
  state.ValueList.SetSize(0);
  state.ParameterList.SetSize(0);
  state.ReadBackOff.store(0, std::memory_order_release);
  InitializeCriticalSection(&state.DriverLock);
}

void Shutdown(void) {
  if (!ModuleIsUsable()) return;
  DeleteCriticalSection(&ModuleScheduling().DriverLock);
}

double GetVer(void) { return DriverVersion; }

void SetLoadedParams(void) {}

int GetFunctionNames(char* name, char* display, int* functionNumber, unsigned int index) {
  return ListDriverFunction(index, name, display, functionNumber);
}

int DoFunction(int /*unused1*/, int functionNumber, int /*unused3*/, int /*unused4*/,
               const DriverFunctionArguments* arguments, char* message) {
  if (!ModuleIsUsable()) return 0;
  return RunDriverFunction(ModuleScheduling(), functionNumber, arguments, message);
}

int AppendRead(int port, int channelKey, int deviceNumber, int requestCode, int channelNumber,
               int aux1, int aux2, int aux3, int aux4, const char* valueText, const char* auxText2,
               int writeFlag, const char* auxText1, const char* channelName) {
  if (!ModuleIsUsable()) return 1;
  QueueChannelRequest(
      ModuleScheduling(),
      AppendReadArguments{port, channelKey, deviceNumber, requestCode, channelNumber, aux1, aux2,
                          aux3, aux4, valueText, auxText2, writeFlag, auxText1, channelName});
  return 1;
}

int DoRead(int port) {
  if (!ModuleIsUsable()) return 1;
  return RunPollCycle(ModuleHostServices(), ModuleScheduling(), port);
}
