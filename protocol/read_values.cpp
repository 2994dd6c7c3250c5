#include "protocol/read_values.h"

#include "protocol/channel_number.h"
#include "protocol/command_exchange.h"
#include "protocol/failure_report.h"
#include "protocol/frame_builder.h"
#include "protocol/protocol_texts.h"
#include "protocol/value_codec.h"

namespace {

bool IsCacheableDevice(int deviceNumber) {
  return deviceNumber >= 0 && deviceNumber < ReplyCacheDeviceCount;
}

}  // namespace

bool BuildReadValuesFrame(const ChannelRequest& request, CString& frame, CString& failure) {
  if (!CheckDeviceNumber(request.DeviceNumber, failure)) return false;
  if (!HasFourCharacters(DecimalText(request.ChannelNumber))) {
    failure = ChannelDigitCountFailure;
    return false;
  }
  FrameBuilder builder;
  builder.AppendHex(static_cast<unsigned int>(request.DeviceNumber), 2);
  builder.Append("RD");
  frame = builder.Finish();
  return true;
}

bool ParseReadValuesReply(int channelNumber, const CString& reply, double& value) {
  return ParseReadValuesReply(channelNumber, WholeRange(reply), value);
}

bool ParseReadValuesReply(int channelNumber, TextRange reply, double& value) noexcept {
  const ChannelNumberParts channel = SplitChannelNumber(channelNumber);
  value = DecodeField(reply, channel.Width, 2 * channel.Address - 5);
  return value != NoValue;
}

bool ReadValues(const HostServices& host, CRawData& data, ChannelRequest request,
                unsigned char* replyCacheFlags, ReplyCacheSlot* slot) {
  const bool cacheable = IsCacheableDevice(request.DeviceNumber) && slot != nullptr;
  CString exchanged;
  TextRange reply;
  if (cacheable && replyCacheFlags[request.DeviceNumber] != 0) {
    reply = slot->StoredText();
  } else {
    CString frame;
    CString failure;
    if (!BuildReadValuesFrame(request, frame, failure)) {
      ReportFailure(host, nullptr, failure, request.ChannelName);
      return false;
    }
    if (!ExchangeCommandFrame(host, request, frame, ReadValuesTitle, exchanged)) return false;
    if (cacheable) StoreReply(replyCacheFlags, request.DeviceNumber, *slot, exchanged);
    reply = WholeRange(exchanged);
  }

  double value = NoValue;
  if (!ParseReadValuesReply(request.ChannelNumber, reply, value)) {
    ReportFailure(host, nullptr, ValueNotInReplyFailure, request.ChannelName);
    return false;
  }
  data.AddValue(request.DeviceNumber, request.RequestCode, request.ChannelNumber, value);
  return true;
}
