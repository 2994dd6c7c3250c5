#include "requests/intake.h"

#include <utility>

ChannelRequest MakeChannelRequest(const AppendReadArguments& arguments) {
  // Each text is made in its field, in the record's order (AuxText1, ValueText, AuxText2,
  // ChannelName); "" and null make nothing.
  return ChannelRequest{arguments.ChannelKey,
                        arguments.DeviceNumber,
                        arguments.RequestCode,
                        arguments.ChannelNumber,
                        arguments.Aux1,
                        arguments.Aux2,
                        arguments.Aux3,
                        arguments.Aux4,
                        CString(arguments.AuxText1),
                        CString(arguments.ValueText),
                        CString(arguments.AuxText2),
                        arguments.WriteFlag,
                        CString(arguments.ChannelName),
                        arguments.Port};
}

void QueueChannelRequest(SchedulingState& state, const AppendReadArguments& arguments) {
  // Made before its list is chosen, as every request is: copying a text may run out of
  // memory whatever the code. It is made before the lock is taken, too: the texts are the
  // caller's own, and every port's AppendRead and DoRead wait for the lock, so it is held
  // only while the record moves into its list whole.
  ChannelRequest request = MakeChannelRequest(arguments);
  EnterCriticalSection(&state.DriverLock);
  CriticalSectionExit leave(state.DriverLock);
  if (request.RequestCode == ParameterRequestCode) {
    state.ParameterList.Add(std::move(request));
  } else if (request.RequestCode == ValueRequestCode) {
    state.ValueList.Add(std::move(request));
  }
}
