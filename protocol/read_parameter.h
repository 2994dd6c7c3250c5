// The read-parameter command "RE": one instrument parameter, named by address and width.
//
// RE frame (14 bytes): "@", device number (two hex digits), "RE", ChannelAddress (four hex
//   digits), WidthDigit (two hex digits: 01, 02 or 04; any other digit is sent as it is),
//   checksum, CR. Device 3, channel 2012: @03RE000C0265 CR.
// RE reply: characters 0-4 are not examined; the value starts at index 5 whatever the
//   address (2 x width hex characters: ByteField, SignedWord in wire order, PackedFloat);
//   anything between the value and the checksum is ignored.
#pragma once

#include "dataobjects/raw_data.h"
#include "driver/asciidrv.h"
#include "platform/classlib/cstring.h"
#include "requests/channel_request.h"

// true: one value was added to data. false: nothing was added and the failure has been
// reported. An exception from the exchange passes on with nothing reported.
bool ReadParameter(const HostServices& host, CRawData& data, ChannelRequest request);
// Checks, in this order: channel number of four characters, device number 0 .. 255 (as
// unsigned). The width digit is not checked.
bool BuildReadParameterFrame(const ChannelRequest& request, CString& frame, CString& failure);
// value is DecodeField at index 5 with the channel's width digit; false when that gives
// NoValue.
bool ParseReadParameterReply(int channelNumber, const CString& reply, double& value);
