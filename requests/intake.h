// Request intake: AppendRead's arguments become one ChannelRequest, queued by its code.
#pragma once

#include "requests/channel_request.h"
#include "requests/scheduling_state.h"

// AppendRead's fourteen arguments as the host passed them, in the host's order. The texts
// belong to the host and are only read; a null text reads as empty.
struct AppendReadArguments {
  int Port;
  int ChannelKey;
  int DeviceNumber;
  int RequestCode;
  int ChannelNumber;
  int Aux1;
  int Aux2;
  int Aux3;
  int Aux4;
  const char* ValueText;
  const char* AuxText2;
  int WriteFlag;
  const char* AuxText1;
  const char* ChannelName;
};

// The request record the arguments describe; its texts are copies of the host's.
ChannelRequest MakeChannelRequest(const AppendReadArguments& arguments);

// Makes the request, then waits for DriverLock and appends it to ParameterList (code 300)
// or ValueList (code 500); any other code queues nothing. Nothing is validated beyond the code: the
// command that serves a request reports what is wrong with it. Out of memory raises the
// memory exception with the lock released and both lists as they were.
void QueueChannelRequest(SchedulingState& state, const AppendReadArguments& arguments);
