// ExchangeCounter: a backend wrapper that counts the exchanges on a port, one for every
// frame written (each exchange writes one frame and reads its reply), for the rate the
// live view shows. Several ports may add to one counter.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "host/ports/port_backend.h"

class ExchangeCounter : public PortBackendWrapper {
 public:
  ExchangeCounter(std::unique_ptr<PortBackend> wrapped, std::atomic<long long>& count)
      : PortBackendWrapper(std::move(wrapped)), count_(count) {}
  // Counted once the frame is sent: a write that fails is no exchange.
  void Write(const std::string& frame, int timeoutMilliseconds) override {
    Wrapped().Write(frame, timeoutMilliseconds);
    count_.fetch_add(1, std::memory_order_relaxed);
  }

 private:
  std::atomic<long long>& count_;
};
