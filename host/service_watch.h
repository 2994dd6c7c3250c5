// The run as the service manager sees it (host/base/service_notifier.h).
//
// READY=1 once every port has run its first cycle (the ports were opened before
// polling began), with the first STATUS=; then STATUS= at most once a second with the
// cycles of the slowest port and the values, failures and unserved requests so far.
// WATCHDOG=1 from the poll loop: each port's thread says it is alive after every cycle
// and, in a long pause between cycles, every AliveEveryMilliseconds; once every port has
// said so since the last WATCHDOG=1, and half the watchdog time has passed, the next one
// goes out. A port stuck in a cycle longer than the watchdog time stops them, and systemd
// restarts the service. STOPPING=1 comes from the run, when polling ends.
//
// As an EventOutput it counts on the fan-out's writer thread; Alive comes from the port
// threads. Both are guarded.
#pragma once

#include <chrono>
#include <map>
#include <mutex>
#include <set>
#include <vector>

#include "host/base/service_notifier.h"
#include "host/outputs/event_output.h"

class ServiceWatch : public EventOutput {
 public:
  ServiceWatch(const ServiceNotifier& notifier, const std::vector<int>& ports);

  // From port `port`'s thread.
  void Alive(int port);
  // How often a pausing port says it is alive: 0 when there is no watchdog.
  int AliveEveryMilliseconds() const;

  void Data(const EventRequest&, const DeliveredData&) override;
  void Failure(const EventRequest&, double, const FailureText&) override;
  void Unserved(const EventRequest&, double, const std::string&) override;
  void CycleEnded(int port, int cycle, int result) override;

 private:
  std::string StatusText() const;  // REQUIRES: mutex_ held

  const ServiceNotifier& notifier_;
  const std::size_t portCount_;
  std::mutex mutex_;
  std::map<int, long long> cycles_;  // by port: cycles that ran (DoRead not busy)
  long long values_ = 0;
  long long failures_ = 0;
  long long unserved_ = 0;
  bool ready_ = false;
  std::chrono::steady_clock::time_point lastStatus_;
  std::set<int> alive_;  // ports alive since the last WATCHDOG=1
  std::chrono::steady_clock::time_point lastWatchdog_;
};
