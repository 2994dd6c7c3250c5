// The read-values command "RD": the instantaneous values of an instrument, one exchange
// per device and poll cycle.
//
// RD frame (8 bytes): "@", device number as two hex digits, "RD", checksum, CR.
//   Device 1: @01RD17 CR. The frame names no channel.
// RD reply: characters 0-4 are not examined; from index 5 on, two hex characters per
//   address, the byte of address A at indices 2A - 5 and 2A - 4 (address 5 is the first
//   readable one, address 6 starts at index 7); a wider value continues over the following
//   addresses (a SignedWord in wire order, a PackedFloat). Then checksum and CR.
//
// The first request of a device in a cycle sends RD and, once the reply passes
// ReplyCheck, stores it in the device's ReplyCache slot and sets its flag; later requests
// of that device decode from the stored reply without touching the port (their channel
// number is then read unchecked). They read it up to its first zero byte, while the
// request that asked decodes from the whole reply. A failed exchange leaves the flag
// clear, so the next request of the device asks again.
#pragma once

#include "dataobjects/raw_data.h"
#include "driver/asciidrv.h"
#include "platform/classlib/cstring.h"
#include "protocol/reply_cache.h"
#include "protocol/text_range.h"
#include "requests/channel_request.h"

// true: one value was added to data. false: nothing was added and the failure has been
// reported. The request is the command's own copy (a cycle hands over its batch entry).
// replyCacheFlags is the cycle's ReplyCacheFlags; slot is the ReplyCache slot of the
// request's device number, null for a device number outside 0 .. 255 (such a request is
// refused before the cache is looked at). An exception from the exchange passes on with
// nothing reported and the cache unchanged.
bool ReadValues(const HostServices& host, CRawData& data, ChannelRequest request,
                unsigned char* replyCacheFlags, ReplyCacheSlot* slot);
// Checks, in this order: device number 0 .. 255 (as unsigned), channel number of four
// characters.
bool BuildReadValuesFrame(const ChannelRequest& request, CString& frame, CString& failure);
// value is DecodeField at index 2A - 5 with the channel's width digit; false when that
// gives NoValue.
bool ParseReadValuesReply(int channelNumber, const CString& reply, double& value);
// The same over a view of the reply (a stored reply up to its first zero byte).
bool ParseReadValuesReply(int channelNumber, TextRange reply, double& value) noexcept;
