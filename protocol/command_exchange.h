// The exchange every command makes once its frame is built.
#pragma once

#include "driver/asciidrv.h"
#include "platform/classlib/cstring.h"
#include "requests/channel_request.h"

// The port transaction for the request's port, then the reply check. A failure of either
// is reported to the host once (the command title goes only ahead of a reply-check
// failure) and gives false; on true `reply` holds the accepted reply. An exception of a
// port service passes through unreported.
bool ExchangeCommandFrame(const HostServices& host, const ChannelRequest& request,
                          const CString& frame, const char* commandTitle, CString& reply);

// Every frame carries the device number as two hex digits: numbers outside 0 .. 255,
// negative ones included, are refused with the device-number failure text.
bool CheckDeviceNumber(int deviceNumber, CString& failure);
