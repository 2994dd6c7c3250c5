// The eight exports: the only names the module's dynamic symbol table defines
// (exports.map). Each forwards to the subsystem that does the work.
#include <atomic>

#include "driver/asciidrv.h"
#include "driver/driver_functions.h"
#include "driver/module_state.h"
#include "requests/intake.h"
#include "requests/poll_cycle.h"

namespace {

constexpr double DriverVersion = 1.0;

// Between Startup and Shutdown: DriverLock exists and the host's services are stored. Only
// Startup and Shutdown change it, and never while another export runs; the exports that
// other host threads call read it.
std::atomic<bool> started{false};

// AppendRead, DoRead and DoFunction work only while the driver is started. Called outside
// that (before the first Startup, after Shutdown, or on a module whose load did not
// complete), they do nothing and answer as an idle module does (asciidrv.h), rather than
// take a lock that does not exist or call a service never given.
bool Serving() { return ModuleIsUsable() && started.load(std::memory_order_acquire); }

}  // namespace

void Startup(DeliverDataService deliverData, GetTimeService getTime, ReportErrorService reportError,
             UnusedService slot4, WritePortService writePort, UnusedService slot6,
             ReadPortUntilService readPortUntil, PreparePortService preparePort,
             LockPortService lockPort, UnusedService slot10, UnusedService slot11) {
  if (!ModuleIsUsable()) return;
  SchedulingState& state = ModuleScheduling();
  // A second Startup without Shutdown replaces the lock instead of leaking it.
  if (started.load(std::memory_order_acquire)) DeleteCriticalSection(&state.DriverLock);
  ModuleHostServices() =
      HostServices{deliverData,   getTime,     reportError, slot4,  writePort, slot6,
                   readPortUntil, preparePort, lockPort,    slot10, slot11};
  // The lock does not exist yet: nothing else may run now.
  state.ValueList.SetSize(0);
  state.ParameterList.SetSize(0);
  state.ReadBackOff.store(0, std::memory_order_release);
  InitializeCriticalSection(&state.DriverLock);
  started.store(true, std::memory_order_release);
}

void Shutdown(void) {
  if (!Serving()) return;  // no lock to delete
  started.store(false, std::memory_order_release);
  DeleteCriticalSection(&ModuleScheduling().DriverLock);
}

double GetVer(void) { return DriverVersion; }

void SetLoadedParams(void) {}

int GetFunctionNames(char* name, char* display, int* functionNumber, unsigned int index) {
  return ListDriverFunction(index, name, display, functionNumber);
}

int DoFunction(int /*unused1*/, int functionNumber, int /*unused3*/, int /*unused4*/,
               const DriverFunctionArguments* arguments, char* message) {
  if (!Serving()) return 0;
  return RunDriverFunction(ModuleScheduling(), functionNumber, arguments, message);
}

int AppendRead(int port, int channelKey, int deviceNumber, int requestCode, int channelNumber,
               int aux1, int aux2, int aux3, int aux4, const char* valueText, const char* auxText2,
               int writeFlag, const char* auxText1, const char* channelName) {
  if (!Serving()) return 1;
  QueueChannelRequest(
      ModuleScheduling(),
      AppendReadArguments{port, channelKey, deviceNumber, requestCode, channelNumber, aux1, aux2,
                          aux3, aux4, valueText, auxText2, writeFlag, auxText1, channelName});
  return 1;
}

int DoRead(int port) {
  if (!Serving()) return 1;
  return RunPollCycle(ModuleHostServices(), ModuleScheduling(), port);
}
