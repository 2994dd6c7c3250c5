// The RD frames both contestants of the side-by-side benchmark put on the line, and the
// reply the instant responder gives to them.
//
// Frame: "@", the device as two hex digits, "RD", checksum, CR (device 1: @01RD17).
// Reply: "@", the device, "RD", then one byte (two hex digits) for every address from 5
// to LastReplyAddress, the address's own number as its value, then checksum and CR; 136
// bytes, enough for the channels 1005 to 1068 of one device.
#pragma once

#include <string>

constexpr int FirstReplyAddress = 5;
constexpr int LastReplyAddress = 68;

std::string ReadValuesFrame(int device);
std::string ReadValuesReply(int device);
// The channel number of the width-1 channel at `address` (1005 for address 5).
int ByteChannelAt(int address);
