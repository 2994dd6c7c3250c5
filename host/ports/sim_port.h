// SimPort: a port with the simulated instruments of an InstrumentBank behind it.
//
// A written frame is answered at once by the bank; the reply becomes readable after the
// bank's delay (the late fault), measured on the port's clock, so a reply that is late
// past the read time-out is still in flight when ReadUntil gives up and would be read as
// the answer to the next frame, unless Prepare discards it first. Prepare discards every
// reply not yet read, arrived or in flight.
//
// Moving values of the bank are functions of the seconds since the port was made.
#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "host/ports/port_backend.h"
#include "sim/instrument_bank.h"

class SimPort : public PortBackend {
 public:
  using Clock = std::chrono::steady_clock;
  // The port's clock: now, and a wait until a time point. Tests give a simulated one.
  struct Timing {
    std::function<Clock::time_point()> Now;
    std::function<void(Clock::time_point)> WaitUntil;
  };
  static Timing RealTiming();

  explicit SimPort(std::unique_ptr<InstrumentBank> bank, Timing timing = RealTiming());

  void Write(const std::string& frame, int timeoutMilliseconds) override;  // never waits
  PortRead ReadUntil(char terminator, int timeoutMilliseconds) override;
  void Prepare() override;
  std::string Describe() const override { return "sim"; }

 private:
  struct InFlight {
    Clock::time_point ArrivesAt;
    std::string Bytes;
  };
  // Moves what has arrived by `now` from in-flight to arrived, in order of arrival.
  void TakeArrived(Clock::time_point now);

  std::unique_ptr<InstrumentBank> bank_;
  Timing timing_;
  Clock::time_point started_;
  std::mutex mutex_;
  std::deque<InFlight> inFlight_;  // ordered by ArrivesAt
  std::string arrived_;
};
