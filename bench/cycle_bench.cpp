// Poll-cycle figures:
// - the cost of one value request served from the reply cache (the cycle's one RD exchange,
//   with its 1 ms pause, taken out by comparing a cycle of many requests with a cycle of one);
// - the list phase (taking one port's requests out of the lists under the lock) with 10,000
//   and 100,000 requests queued over 100 ports, per queued request: the two figures stay
//   close when the phase is linear in the list's length.
// The host services are the thinnest that serve: one device answering RD, delivered objects
// deleted at once.
#include <cstdio>

#include "bench/bench_main.h"
#include "dataobjects/raw_data.h"
#include "platform/classlib/cstring.h"
#include "requests/poll_cycle.h"
#include "tests/fake_host.h"

namespace {

CString* deviceReply = nullptr;  // the RD reply of device 1, set up in main
long failures = 0;

void Deliver(CRawData* data, int) { delete data; }
double Time() {
  static double now = 0;
  return now += 1;
}
void Report(CString) { ++failures; }
void Write(int, const CString*, int) {}
void Read(int, int, CString* reply) { *reply = *deviceReply; }
void Prepare(int) {}
int Lock(int, int, int) { return 1; }

const HostServices ThinHost = {Deliver, Time,    Report, nullptr, Write,  nullptr,
                               Read,    Prepare, Lock,   nullptr, nullptr};

ChannelRequest ValueRequest(int port, int key, int channelNumber) {
  ChannelRequest request;
  request.ChannelKey = key;
  request.DeviceNumber = 1;
  request.RequestCode = 500;
  request.ChannelNumber = channelNumber;
  request.ChannelName = CString("bench channel");
  request.PortId = port;
  return request;
}

// ns per cycle of `requests` value requests of device 1 (queueing them included).
double CycleOfCachedRequests(SchedulingState& state, int requests, const char* label) {
  return MeasureNanosecondsPerOperation(label, [&](long iterations) {
    for (long iteration = 0; iteration < iterations; ++iteration) {
      for (int index = 0; index < requests; ++index) {
        state.ValueList.Add(ValueRequest(7, index, 1005 + index % 8));
      }
      KeepValue(RunPollCycle(ThinHost, state, 7));
    }
  });
}

// ns per queued request for taking one port's requests out of a list of `queued` requests
// spread over 100 ports. Each round takes a port's requests and queues them again, so the
// list keeps its length.
double ListPhasePerQueuedRequest(SchedulingState& state, int queued, const char* label) {
  constexpr int PortCount = 100;
  state.ValueList.SetSize(0);
  for (int index = 0; index < queued; ++index) {
    state.ValueList.Add(ValueRequest(index % PortCount, index, 1005));
  }
  int port = 0;
  const double perRound = MeasureNanosecondsPerOperation(label, [&](long iterations) {
    for (long iteration = 0; iteration < iterations; ++iteration) {
      RequestList valueBatch;
      RequestList parameterBatch;
      EnterCriticalSection(&state.DriverLock);
      TakeRequestsOfPort(state, port, valueBatch, parameterBatch);
      LeaveCriticalSection(&state.DriverLock);
      for (int index = 0; index < valueBatch.GetSize(); ++index) {
        state.ValueList.Add(valueBatch.GetAt(index));
      }
      port = (port + 1) % PortCount;
    }
  });
  const double perRequest = perRound / queued;
  std::printf("%-56s %12.2f ns per queued request\n", "  ", perRequest);
  return perRequest;
}

}  // namespace

int main() {
  CString reply(FakeHost::Frame("01RD"
                                "0607080910111213141516")
                    .c_str());
  deviceReply = &reply;
  SchedulingState state;
  InitializeCriticalSection(&state.DriverLock);

  constexpr int ManyRequests = 2000;
  const double oneRequest =
      CycleOfCachedRequests(state, 1, "value cycle, 1 request (one RD exchange)");
  const double manyRequests =
      CycleOfCachedRequests(state, ManyRequests, "value cycle, 2000 requests of one device");
  std::printf("%-56s %12.1f ns\n", "  each request served from the reply cache",
              (manyRequests - oneRequest) / (ManyRequests - 1));

  const double small =
      ListPhasePerQueuedRequest(state, 10000, "list phase, 10,000 queued over 100 ports");
  const double large =
      ListPhasePerQueuedRequest(state, 100000, "list phase, 100,000 queued over 100 ports");
  std::printf("%-56s %12.2f x\n", "  per-request cost, 100,000 against 10,000", large / small);

  state.ValueList.SetSize(0);
  DeleteCriticalSection(&state.DriverLock);
  if (failures != 0) std::printf("warning: %ld requests failed\n", failures);
  return 0;
}
