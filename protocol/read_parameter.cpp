/*
 * Reads one parameter of a channel: it builds the request frame, exchanges it, decodes the value
 * from the reply and adds it to the caller's data. Building and parsing are separate functions
 * that only return a result, while ReadParameter does the reporting for them.
 */
#include "protocol/read_parameter.h"

#include "protocol/channel_number.h"
#include "protocol/command_exchange.h"
#include "protocol/failure_report.h"
#include "protocol/frame_builder.h"
#include "protocol/protocol_texts.h"
#include "protocol/value_codec.h"

namespace {

// Index of the first value character: "@", two device digits and two command letters take places 0
// to 4.
constexpr int ParameterValueStart = 5;

}  // namespace

bool BuildReadParameterFrame(const ChannelRequest& request, CString& frame, CString& failure) {
  const ChannelNumberText channel = DecimalText(request.ChannelNumber);
  // Checked before the address and the width digit are taken from this text.
  if (!HasFourCharacters(channel)) {
    failure = ChannelDigitCountFailure;
    return false;
  }
  if (!CheckDeviceNumber(request.DeviceNumber, failure)) return false;
  FrameBuilder builder;
  builder.AppendHex(static_cast<unsigned int>(request.DeviceNumber), 2);
  builder.Append("RE");
  builder.AppendHex(static_cast<unsigned int>(ChannelAddress(channel)), 4);
  builder.AppendHex(static_cast<unsigned int>(WidthDigit(channel)), 2);
  frame = builder.Finish();
  return true;
}

bool ParseReadParameterReply(int channelNumber, const CString& reply, double& value) {
  value = DecodeField(reply, WidthDigit(DecimalText(channelNumber)), ParameterValueStart);
  // NoValue doubles as the failure mark, so value is overwritten even when the result is false.
  return value != NoValue;
}

bool ReadParameter(const HostServices& host, CRawData& data, ChannelRequest request) {
  CString failure;
  CString frame;
  if (!BuildReadParameterFrame(request, frame, failure)) {
    ReportFailure(host, nullptr, failure, request.ChannelName);
    return false;
  }
  CString reply;
  // The exchange has already reported its own failure; a report here would be a second one.
  if (!ExchangeCommandFrame(host, request, frame, ReadParameterTitle, reply)) return false;
  double value = NoValue;
  if (!ParseReadParameterReply(request.ChannelNumber, reply, value)) {
    ReportFailure(host, nullptr, ParameterNotInReplyFailure, request.ChannelName);
    return false;
  }
  data.AddValue(request.DeviceNumber, request.RequestCode, request.ChannelNumber, value);
  return true;
}
