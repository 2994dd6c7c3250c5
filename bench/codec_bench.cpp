// The protocol's codecs, which run for every request of every poll cycle: frames built,
// replies checked and decoded, and the shared allocator's allocations per operation
// (counter "allocs"). A frame builder should allocate only the frame it returns, a reply
// check and a decode nothing, and a request served from a stored reply only its data
// object (the object, its one value and the value array's storage).
#include <benchmark/benchmark.h>

#include <string>

#include "bench/bench_main.h"
#include "bench/thin_host.h"
#include "dataobjects/raw_data.h"
#include "platform/classlib/allocator.h"
#include "protocol/port_transaction.h"
#include "protocol/read_parameter.h"
#include "protocol/read_values.h"
#include "protocol/reply_cache.h"
#include "protocol/value_codec.h"
#include "protocol/write_parameter.h"
#include "tests/fake_host.h"

namespace {

// Counts the shared allocator's allocations while the benchmark runs.
class AllocationCounter {
 public:
  explicit AllocationCounter(benchmark::State& state)
      : state_(state), before_(AfxTotalAllocationCount()) {}
  ~AllocationCounter() {
    state_.counters["allocs"] =
        benchmark::Counter(static_cast<double>(AfxTotalAllocationCount() - before_),
                           benchmark::Counter::kAvgIterations);
  }

 private:
  benchmark::State& state_;
  long before_;
};

ChannelRequest Request(int deviceNumber, int channelNumber, const char* valueText) {
  ChannelRequest request = thin_host::ValueRequest(1, 0, channelNumber);
  request.DeviceNumber = deviceNumber;
  request.ValueText = valueText;
  return request;
}

CString Text(const std::string& bytes) {
  return CString(bytes.data(), static_cast<int>(bytes.size()));
}

// A reply of device 1 with 100 addresses (5 to 104): 205 characters.
CString LongReply() {
  std::string block;
  for (int address = 5; address <= 104; ++address) block += "2C";
  return Text(FakeHost::Frame("01RD" + block));
}

template <class Build>
void MeasureFrame(benchmark::State& state, const ChannelRequest& request, Build build) {
  CString frame;
  CString failure;
  AllocationCounter allocations(state);
  for (auto _ : state) {
    build(request, frame, failure);
    KeepValue(frame);
  }
}

void BM_BuildReadValuesFrame(benchmark::State& state) {
  MeasureFrame(state, Request(1, 2006, ""), BuildReadValuesFrame);
}
BENCHMARK(BM_BuildReadValuesFrame);

void BM_BuildReadParameterFrame(benchmark::State& state) {
  MeasureFrame(state, Request(3, 2012, ""), BuildReadParameterFrame);
}
BENCHMARK(BM_BuildReadParameterFrame);

// Argument: the width digit (1, 2, 4), that is W1, W2 or W4.
void BM_BuildWriteFrame(benchmark::State& state) {
  const int width = static_cast<int>(state.range(0));
  const char* value = width == 1 ? "200" : width == 2 ? "-300" : "300.25";
  MeasureFrame(state, Request(1, width * 1000 + 30, value), BuildWriteFrame);
}
BENCHMARK(BM_BuildWriteFrame)->Arg(1)->Arg(2)->Arg(4);

void BM_ReplyCheck205Characters(benchmark::State& state) {
  const CString reply = LongReply();
  CString failure;
  AllocationCounter allocations(state);
  for (auto _ : state) {
    const bool accepted = ReplyCheck(reply, failure);
    KeepValue(accepted);
  }
}
BENCHMARK(BM_ReplyCheck205Characters);

// Argument: the width digit of the channel decoded at address 50.
void BM_ParseReadValuesReply(benchmark::State& state) {
  const CString reply = LongReply();
  const int channel = static_cast<int>(state.range(0)) * 1000 + 50;
  double value = 0;
  AllocationCounter allocations(state);
  for (auto _ : state) {
    ParseReadValuesReply(channel, reply, value);
    KeepValue(value);
  }
}
BENCHMARK(BM_ParseReadValuesReply)->Arg(1)->Arg(2)->Arg(4);

void BM_ParseReadParameterReply(benchmark::State& state) {
  const CString reply = Text(FakeHost::Frame("01RE09960000"));
  double value = 0;
  AllocationCounter allocations(state);
  for (auto _ : state) {
    ParseReadParameterReply(4012, reply, value);
    KeepValue(value);
  }
}
BENCHMARK(BM_ParseReadParameterReply);

void BM_EncodePackedFloat(benchmark::State& state) {
  double x = 0.1;
  AllocationCounter allocations(state);
  for (auto _ : state) {
    const CString packed = EncodePackedFloat(x);
    KeepValue(packed);
    x += 1.0;
  }
}
BENCHMARK(BM_EncodePackedFloat);

void BM_EncodeSignedWord(benchmark::State& state) {
  int word = -300;
  AllocationCounter allocations(state);
  for (auto _ : state) {
    const CString encoded = EncodeSignedWord(word++);
    KeepValue(encoded);
    if (word > 32767) word = -32767;
  }
}
BENCHMARK(BM_EncodeSignedWord);

// A value request served from a stored reply: no exchange; the data object is made and
// deleted as a cycle and its host would.
void BM_ReadValuesCached(benchmark::State& state) {
  const ChannelRequest request = Request(1, 2006, "");
  ReplyCache cache;
  StoreReply(cache.ReplyCacheFlags, 1, cache.ReplyCacheSlots[1], LongReply());
  AllocationCounter allocations(state);
  for (auto _ : state) {
    CRawData* data = new CRawData;
    ReadValues(thin_host::Services, *data, request, cache.ReplyCacheFlags,
               ReplyCacheSlotFor(cache, 1));
    delete data;
  }
}
BENCHMARK(BM_ReadValuesCached);

}  // namespace
