// ChannelRequest: one queued request of the host, a plain value record.
//
// The record is the vocabulary shared by request scheduling and the instrument commands:
// each command receives its own copy. Its fields come in the order of the record the
// host describes (AppendRead's arguments fill them); a record made by default has every
// integer 0 and every text empty. The record owns its four texts (GBK).
#pragma once

#include "platform/classlib/cstring.h"

// Request codes that intake queues.
constexpr int ParameterRequestCode = 300;  // read a parameter, or write it and read it back
constexpr int ValueRequestCode = 500;      // read a channel's instantaneous value

struct ChannelRequest {
  int ChannelKey = 0;     // the host's key of the channel, copied into every data object
  int DeviceNumber = 0;   // instrument device number, valid 0 .. 255
  int RequestCode = 0;    // ParameterRequestCode or ValueRequestCode
  int ChannelNumber = 0;  // four decimal digits: width digit, then a three-digit address
  int Aux1 = 0;           // kept, never read
  int Aux2 = 0;
  int Aux3 = 0;
  int Aux4 = 0;
  CString AuxText1;     // kept, never read
  CString ValueText;    // the value to write, decimal text (parameter writes only)
  CString AuxText2;     // kept, never read
  int WriteFlag = 0;    // parameter requests: non-zero = write ValueText first
  CString ChannelName;  // appended to every failure report about the request
  int PortId = 0;       // the host's port; every port service is called with it
};
