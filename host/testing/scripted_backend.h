// A PortBackend for the tests of backend wrappers: each read hands over the next of the
// replies it was given (nothing once they are used up), at once, and every call is
// written down for the test to look at.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "host/ports/port_backend.h"

class ScriptedBackend : public PortBackend {
 public:
  explicit ScriptedBackend(std::deque<std::string> replies) : replies_(std::move(replies)) {}

  // What a reading wrapper asked for, and did: in order.
  struct Log {
    std::vector<std::string> Written;
    std::vector<int> ReadTimeouts;  // milliseconds, one per read
    int Prepares = 0;
  };

  void Write(const std::string& frame, int) override { log_->Written.push_back(frame); }
  PortRead ReadUntil(char terminator, int timeoutMilliseconds) override {
    log_->ReadTimeouts.push_back(timeoutMilliseconds);
    if (replies_.empty()) return PortRead{};
    std::string reply = replies_.front();
    replies_.pop_front();
    return PortRead::Of(std::move(reply), terminator);
  }
  void Prepare() override { ++log_->Prepares; }
  std::string Describe() const override { return "scripted"; }

  // Where the calls are written down; the test keeps it, the wrapper owns the backend.
  void LogTo(Log* log) { log_ = log; }
  // More replies for the reads to come.
  void Add(const std::string& reply) { replies_.push_back(reply); }

 private:
  std::deque<std::string> replies_;
  Log ownLog_;
  Log* log_ = &ownLog_;
};
