// The eleven host services pollhost lends the module through Startup.
//
// The services are plain C functions: the module keeps only their addresses, so the
// state they reach is process-wide (one HostContext, set before Startup and kept until
// after Shutdown). ReportError and DeliverData carry no port: the module calls every
// service on the thread of the DoRead that serves the request, so the poller names the
// port of that thread with a CurrentPort around each DoRead.
//
// No service lets an exception of the host's own escape into the module except the port
// services (WritePort, ReadPortUntil, PreparePort), whose failures (HostFailure) the
// module passes back out of DoRead unchanged.
//
// A read that ends before its terminator while a stop is requested was cut short by the
// stop (the line's waits end at the request), not by the line: it counts as no time-out,
// and the failure the module reports next on that port goes on as interrupted.
//
// The port services reach a port only
// through its PortBackend; what a port does besides (a frame trace) is a backend that
// wraps another, chosen when the port is opened.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "driver/asciidrv.h"
#include "host/base/cache_line.h"
#include "host/base/run_control.h"
#include "host/ports/port_backend.h"
#include "host/ports/port_counters.h"
#include "host/ports/port_lock.h"

class DataDelivery;

// On cache lines of its own: its thread writes the lock and the counters on every
// exchange, while the other ports' threads read the map nodes allocated beside it.
struct alignas(CacheLineBytes) HostPort {
  std::unique_ptr<PortBackend> Backend;
  PortLock Lock;
  PortCounters Counters;        // ReadPortUntil counts the reads that end at their time-out,
                                // WritePort the frames written
  int TimeoutMilliseconds = 0;  // 0: the context's
  // The last read ended short while a stop was requested; the module's next report on
  // the port is about it. Touched only by the port's DoRead thread.
  bool ReadCutByStop = false;
};

struct HostContext {
  std::map<int, std::unique_ptr<HostPort>> Ports;  // fixed while the module runs
  int TimeoutMilliseconds = 1000;                  // WritePort, ReadPortUntil, LockPort
  // What the module delivers and reports goes there (data_delivery.h); none: data is
  // deleted and reports are dropped.
  DataDelivery* Delivery = nullptr;
  // Whether a stop has been requested; none: reads are never cut by a stop.
  const RunControl* Control = nullptr;
};

// Makes `context` the one the services use; null detaches it (the services then do
// nothing, and LockPort refuses).
void SetHostContext(HostContext* context);

// The service table, in Startup's argument order.
HostServices MakeHostServices();

// Names the port whose DoRead runs on this thread, for the services that carry none.
class CurrentPort {
 public:
  explicit CurrentPort(int port);
  ~CurrentPort();
  CurrentPort(const CurrentPort&) = delete;
  CurrentPort& operator=(const CurrentPort&) = delete;
  static int Get();  // 0 outside any DoRead

 private:
  int previous_;
};
