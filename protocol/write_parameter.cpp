/*
 * Turns one write request into a command frame and sends it. BuildWriteFrame checks the request
 * and encodes its text in the form the width digit selects, while WriteParameter reports a request
 * refused there and otherwise returns what ExchangeCommandFrame returns.
 */
#include "protocol/write_parameter.h"

#include <climits>
#include <cstdlib>

#include "protocol/channel_number.h"
#include "protocol/command_exchange.h"
#include "protocol/failure_report.h"
#include "protocol/frame_builder.h"
#include "protocol/protocol_texts.h"
#include "protocol/value_codec.h"

namespace {

// ValueText read as atoi reads it; a number beyond the 32-bit range is held at the limit
// (as the platform's atoi does) instead of overflowing.
int IntegerValueOf(const CString& valueText) {
  // strtoll holds a number too long even for 64 bits at its own limit, so the two clamps catch a
  // text of whatever length.
  long long value = std::strtoll(valueText.GetString(), nullptr, 10);
  if (value > INT_MAX) value = INT_MAX;
  if (value < INT_MIN) value = INT_MIN;
  return static_cast<int>(value);
}

// Text without a number gives 0 and 1e400 gives infinity; WritePackedFloat turns both into "0000".
double FloatValueOf(const CString& valueText) {
  return std::strtod(valueText.GetString(), nullptr);
}

}  // namespace

bool BuildWriteFrame(const ChannelRequest& request, CString& frame, CString& failure) {
  const ChannelNumberText channel = DecimalText(request.ChannelNumber);
  // Comes first because the address and the width digit are taken from this text. -123 also has
  // four characters, so it passes here and ends in the default case.
  if (!HasFourCharacters(channel)) {
    failure = ChannelDigitCountFailure;
    return false;
  }
  if (!CheckDeviceNumber(request.DeviceNumber, failure)) return false;
  FrameBuilder builder;
  builder.AppendHex(static_cast<unsigned int>(request.DeviceNumber), 2);
  const unsigned int address = static_cast<unsigned int>(ChannelAddress(channel));
  switch (WidthDigit(channel)) {
    case 1:
      builder.Append("W1");
      builder.AppendHex(address, 4);
      builder.AppendHex(static_cast<unsigned int>(IntegerValueOf(request.ValueText)), 2);
      break;
    case 2: {
      builder.Append("W2");
      builder.AppendHex(address, 4);
      char word[4];
      WriteSignedWordWireOrder(IntegerValueOf(request.ValueText), word);
      builder.Append(word, 4);
      break;
    }
    case 4: {
      builder.Append("W4");
      builder.AppendHex(address, 4);
      char packed[8];
      // Only the returned count is appended: a value written as "0000" fills just the first four
      // characters of packed.
      builder.Append(packed, WritePackedFloat(FloatValueOf(request.ValueText), packed));
      break;
    }
    // frame is assigned only after the switch, so a refused request leaves the caller's frame as
    // it was.
    default:
      failure = ChannelWidthFailure;
      return false;
  }
  frame = builder.Finish();
  return true;
}

bool WriteParameter(const HostServices& host, ChannelRequest request) {
  CString failure;
  CString frame;
  if (!BuildWriteFrame(request, frame, failure)) {
    ReportFailure(host, nullptr, failure, request.ChannelName);
    return false;
  }
  CString reply;
  return ExchangeCommandFrame(host, request, frame, WriteParameterTitle, reply);
}
