#include "requests/intake.h"

ChannelRequest MakeChannelRequest(const AppendReadArguments& arguments) {
  ChannelRequest request;
  request.ChannelKey = arguments.ChannelKey;
  request.DeviceNumber = arguments.DeviceNumber;
  request.RequestCode = arguments.RequestCode;
  request.ChannelNumber = arguments.ChannelNumber;
  request.Aux1 = arguments.Aux1;
  request.Aux2 = arguments.Aux2;
  request.Aux3 = arguments.Aux3;
  request.Aux4 = arguments.Aux4;
  request.AuxText1 = CString(arguments.AuxText1);
  request.ValueText = CString(arguments.ValueText);
  request.AuxText2 = CString(arguments.AuxText2);
  request.WriteFlag = arguments.WriteFlag;
  request.ChannelName = CString(arguments.ChannelName);
  request.PortId = arguments.Port;
  return request;
}

void QueueChannelRequest(SchedulingState& state, const AppendReadArguments& arguments) {
  EnterCriticalSection(&state.DriverLock);
  CriticalSectionExit leave(state.DriverLock);
  const ChannelRequest request = MakeChannelRequest(arguments);
  if (request.RequestCode == ParameterRequestCode) {
    state.ParameterList.Add(request);
  } else if (request.RequestCode == ValueRequestCode) {
    state.ValueList.Add(request);
  }
}
