#include "bench/thin_host.h"

#include <atomic>

#include "dataobjects/raw_data.h"
#include "tests/fake_host.h"

namespace {

CString reply;
std::atomic<long> failures{0};

}  // namespace

// The services themselves, in a namespace of their own so that an instruction count can
// leave them out by name without also leaving out the helpers below.
namespace thin_host_services {

void Deliver(CRawData* data, int) { delete data; }
double Time() {
  static std::atomic<long> now{0};
  return static_cast<double>(++now);
}
void Report(CString) { ++failures; }
void Write(int, const CString*, int) {}
void Read(int, int, CString* answer) { *answer = reply; }
void Prepare(int) {}
int Lock(int, int, int) { return 1; }

}  // namespace thin_host_services

namespace thin_host {

namespace services = thin_host_services;

const HostServices Services = {
    services::Deliver, services::Time,    services::Report, nullptr, services::Write, nullptr,
    services::Read,    services::Prepare, services::Lock,   nullptr, nullptr};

void SetReply(const CString& text) { reply = text; }

CString DeviceOneReply() { return CString(FakeHost::Frame("01RD0607080910111213141516").c_str()); }

long Failures() { return failures.load(); }

ChannelRequest ValueRequest(int port, int key, int channelNumber) {
  ChannelRequest request;
  request.ChannelKey = key;
  request.DeviceNumber = 1;
  request.RequestCode = ValueRequestCode;
  request.ChannelNumber = channelNumber;
  request.ChannelName = CString("bench channel");
  request.PortId = port;
  return request;
}

}  // namespace thin_host
