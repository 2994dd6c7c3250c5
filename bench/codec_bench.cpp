// The protocol's codecs, which run for every request of every poll cycle: frames built,
// replies checked and decoded per second, and the shared allocator's allocations per
// operation. A frame builder should allocate only the frame it returns, a reply check and
// a decode nothing, and a request served from a stored reply only its data object (the
// object, its one value and the value array's storage).
#include <cstdio>
#include <string>

#include "bench/bench_main.h"
#include "dataobjects/raw_data.h"
#include "platform/classlib/allocator.h"
#include "protocol/hex_text.h"
#include "protocol/port_transaction.h"
#include "protocol/read_parameter.h"
#include "protocol/read_values.h"
#include "protocol/reply_cache.h"
#include "protocol/value_codec.h"
#include "protocol/write_parameter.h"
#include "tests/fake_host.h"

namespace {

// Runs `operation` once per iteration, prints its speed, then the allocations of a fixed
// number of further runs divided by that number.
template <class Operation>
void Measure(const char* label, Operation operation) {
  MeasureNanosecondsPerOperation(label, [&](long iterations) {
    for (long i = 0; i < iterations; ++i) operation();
  });
  constexpr long Runs = 10000;
  const long before = AfxTotalAllocationCount();
  for (long i = 0; i < Runs; ++i) operation();
  const double perOperation = static_cast<double>(AfxTotalAllocationCount() - before) / Runs;
  std::printf("%-56s %12.2f allocations/op\n", "", perOperation);
}

ChannelRequest Request(int deviceNumber, int channelNumber, const char* valueText) {
  ChannelRequest request;
  request.DeviceNumber = deviceNumber;
  request.RequestCode = ValueRequestCode;
  request.ChannelNumber = channelNumber;
  request.ValueText = valueText;
  request.ChannelName = "bench";
  request.PortId = 1;
  return request;
}

CString Text(const std::string& bytes) {
  return CString(bytes.data(), static_cast<int>(bytes.size()));
}

}  // namespace

int main() {
  std::printf("Frames built\n");
  const ChannelRequest rd = Request(1, 2006, "");
  const ChannelRequest re = Request(3, 2012, "");
  const ChannelRequest w1 = Request(1, 1010, "200");
  const ChannelRequest w2 = Request(1, 2020, "-300");
  const ChannelRequest w4 = Request(1, 4030, "300.25");
  CString frame;
  CString failure;
  Measure("BuildReadValuesFrame (RD)", [&] {
    BuildReadValuesFrame(rd, frame, failure);
    KeepValue(frame);
  });
  Measure("BuildReadParameterFrame (RE)", [&] {
    BuildReadParameterFrame(re, frame, failure);
    KeepValue(frame);
  });
  Measure("BuildWriteFrame (W1)", [&] {
    BuildWriteFrame(w1, frame, failure);
    KeepValue(frame);
  });
  Measure("BuildWriteFrame (W2)", [&] {
    BuildWriteFrame(w2, frame, failure);
    KeepValue(frame);
  });
  Measure("BuildWriteFrame (W4)", [&] {
    BuildWriteFrame(w4, frame, failure);
    KeepValue(frame);
  });

  std::printf("\nReplies checked and decoded\n");
  std::string block;
  for (int address = 5; address <= 104; ++address) block += "2C";
  const CString reply = Text(FakeHost::Frame("01RD" + block));
  const CString parameterReply = Text(FakeHost::Frame("01RE09960000"));
  Measure("ReplyCheck (205-character RD reply)", [&] {
    const bool accepted = ReplyCheck(reply, failure);
    KeepValue(accepted);
  });
  double value = 0;
  Measure("ParseReadValuesReply (width 1)", [&] {
    ParseReadValuesReply(1050, reply, value);
    KeepValue(value);
  });
  Measure("ParseReadValuesReply (width 2)", [&] {
    ParseReadValuesReply(2050, reply, value);
    KeepValue(value);
  });
  Measure("ParseReadValuesReply (width 4)", [&] {
    ParseReadValuesReply(4050, reply, value);
    KeepValue(value);
  });
  Measure("ParseReadParameterReply (width 4)", [&] {
    ParseReadParameterReply(4012, parameterReply, value);
    KeepValue(value);
  });

  std::printf("\nValue encoders (their text is the result)\n");
  double x = 0.1;
  Measure("EncodePackedFloat", [&] {
    const CString packed = EncodePackedFloat(x);
    KeepValue(packed);
    x += 1.0;
  });
  int word = -300;
  Measure("EncodeSignedWord", [&] {
    const CString encoded = EncodeSignedWord(word++);
    KeepValue(encoded);
  });

  std::printf("\nA value request served from a stored reply (no exchange)\n");
  ReplyCache cache;
  ClearReplyCache(cache);
  cache.ReplyCacheFlags[1] = 1;
  *ReplyCacheSlotFor(cache, 1) = reply;
  const HostServices host = FakeHost::Services();
  Measure("ReadValues, cached (data object made and deleted)", [&] {
    CRawData* data = new CRawData;
    ReadValues(host, *data, rd, cache.ReplyCacheFlags, ReplyCacheSlotFor(cache, 1));
    delete data;
  });
  ClearReplyCache(cache);
  return 0;
}
