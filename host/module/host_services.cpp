#include "host/module/host_services.h"

#include <atomic>
#include <utility>

#include "dataobjects/raw_data.h"
#include "host/base/time_text.h"
#include "host/module/data_delivery.h"

namespace {

// The services are plain C functions the module keeps the addresses of, so what they
// reach is process-wide: the one context, and per thread the port being served.
std::atomic<HostContext*> activeContext{nullptr};
// Counts the contexts set, so that a port found under one is never taken for the same
// number under a later context at the same address.
std::atomic<unsigned> contextsSet{0};
thread_local int portOfThisThread = 0;

// The port a thread found last: a port's thread asks for its own port five times an
// exchange, and a search of the map would read nodes that lie beside other ports' state.
struct FoundPort {
  unsigned Context = 0;  // contextsSet when it was found
  int Port = 0;
  HostPort* Found = nullptr;
};
thread_local FoundPort lastFound;

HostPort* FindPort(HostContext* context, int port) {
  if (context == nullptr) return nullptr;
  const unsigned set = contextsSet.load(std::memory_order_relaxed);
  if (lastFound.Found != nullptr && lastFound.Context == set && lastFound.Port == port) {
    return lastFound.Found;
  }
  auto found = context->Ports.find(port);
  if (found == context->Ports.end()) return nullptr;
  lastFound = FoundPort{set, port, found->second.get()};
  return lastFound.Found;
}

int TimeoutOf(const HostContext& context, const HostPort& port) {
  return port.TimeoutMilliseconds > 0 ? port.TimeoutMilliseconds : context.TimeoutMilliseconds;
}

extern "C" void HostDeliverData(CRawData* data, int) {
  if (data == nullptr) return;
  HostContext* context = activeContext.load();
  if (context == nullptr || context->Delivery == nullptr) {
    delete data;
    return;
  }
  context->Delivery->Delivered(CurrentPort::Get(), data);
}

extern "C" double HostGetTime(void) { return HostTime(); }

extern "C" void HostReportError(CString text) {
  HostContext* context = activeContext.load();
  if (context == nullptr || context->Delivery == nullptr) return;
  const int port = CurrentPort::Get();
  HostPort* target = FindPort(context, port);
  const bool cutByStop = target != nullptr && std::exchange(target->ReadCutByStop, false);
  context->Delivery->Reported(
      port, std::string(text.GetString(), static_cast<std::size_t>(text.GetLength())), cutByStop);
}

extern "C" void HostWritePort(int port, const CString* frame, int) {
  HostContext* context = activeContext.load();
  HostPort* target = FindPort(context, port);
  if (target == nullptr || frame == nullptr) return;
  std::string bytes(frame->GetString(), static_cast<std::size_t>(frame->GetLength()));
  target->Backend->Write(bytes, TimeoutOf(*context, *target));
  ++target->Counters.Exchanges;  // a frame that was not taken threw: no exchange
}

extern "C" void HostReadPortUntil(int port, int terminator, CString* reply) {
  HostContext* context = activeContext.load();
  HostPort* target = FindPort(context, port);
  if (target == nullptr || reply == nullptr) return;
  const PortRead read =
      target->Backend->ReadUntil(static_cast<char>(terminator), TimeoutOf(*context, *target));
  target->ReadCutByStop =
      !read.AtTerminator && context->Control != nullptr && context->Control->StopRequested();
  if (!read.AtTerminator && !target->ReadCutByStop) ++target->Counters.TimeOuts;
  reply->Append(read.Bytes.data(), static_cast<int>(read.Bytes.size()));
}

extern "C" void HostPreparePort(int port) {
  HostPort* target = FindPort(activeContext.load(), port);
  if (target == nullptr) return;
  target->ReadCutByStop = false;  // a new exchange begins
  target->Backend->Prepare();
}

extern "C" int HostLockPort(int port, int mode, int) {
  HostContext* context = activeContext.load();
  HostPort* target = FindPort(context, port);
  if (target == nullptr) return 0;
  if (mode == LockPortAcquire) return target->Lock.Acquire(TimeoutOf(*context, *target)) ? 1 : 0;
  if (mode == LockPortRelease) {
    target->Lock.Release();
    return 1;
  }
  return 0;
}

}  // namespace

void SetHostContext(HostContext* context) {
  contextsSet.fetch_add(1);
  activeContext.store(context);
}

HostServices MakeHostServices() {
  // Value-initialised, so the slots not assigned below stay null.
  HostServices services{};
  services.DeliverData = &HostDeliverData;
  services.GetTime = &HostGetTime;
  services.ReportError = &HostReportError;
  services.WritePort = &HostWritePort;
  services.ReadPortUntil = &HostReadPortUntil;
  services.PreparePort = &HostPreparePort;
  services.LockPort = &HostLockPort;
  return services;
}

// Keeping the previous number lets scopes nest: with 7 set, an inner scope for 3 puts 7 back when
// it ends.
CurrentPort::CurrentPort(int port) : previous_(portOfThisThread) { portOfThisThread = port; }
CurrentPort::~CurrentPort() { portOfThisThread = previous_; }
int CurrentPort::Get() { return portOfThisThread; }
