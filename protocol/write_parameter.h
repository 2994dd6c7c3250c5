// The write-parameter command "W1", "W2", "W4": sets one instrument parameter to the
// request's ValueText, the form chosen by the channel's width digit.
//
// Write frame: "@", device number (two hex digits), command "W1"/"W2"/"W4", ChannelAddress
//   (four hex digits), value field, checksum, CR. Value fields:
//   W1  ByteField of atoi(ValueText), its low 8 bits (300 gives 2C, -1 gives FF);
//   W2  EncodeSignedWord of atoi(ValueText) in wire order (low byte first);
//   W4  EncodePackedFloat of atof(ValueText), eight digits or the four "0000".
//   Device 1, channel 2020, value 300: @01W200142C0111 CR.
// A value text that is not a number is not refused: it writes 0 (or "0000" for W4).
// The reply is not decoded: ReplyCheck alone accepts it.
#pragma once

#include "driver/asciidrv.h"
#include "platform/classlib/cstring.h"
#include "requests/channel_request.h"

// true: the frame was sent and the reply passed ReplyCheck; false: the failure has been
// reported. An exception from the exchange passes on with nothing reported.
bool WriteParameter(const HostServices& host, ChannelRequest request);
// Checks, in this order: channel number of four characters, device number 0 .. 255 (as
// unsigned), width digit 1, 2 or 4. No port is used when a check fails.
bool BuildWriteFrame(const ChannelRequest& request, CString& frame, CString& failure);
