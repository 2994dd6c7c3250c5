// LastReplyKeeper: a backend wrapper that keeps the reply of the latest exchange on its
// port, for a host that wants to know what the module was given besides what it made of
// it: a scan shows the length of a device's value block, which no decoded value tells.
//
// An exchange starts with Prepare (the module prepares the port before every frame), so
// the kept reply is what the reads after the latest Prepare returned, empty when nothing
// came. Read it on the thread that ran the exchange, after the DoRead.
#pragma once

#include <memory>
#include <string>

#include "host/ports/port_backend.h"

class LastReplyKeeper : public PortBackendWrapper {
 public:
  explicit LastReplyKeeper(std::unique_ptr<PortBackend> wrapped)
      : PortBackendWrapper(std::move(wrapped)) {}
  PortRead ReadUntil(char terminator, int timeoutMilliseconds) override;
  void Prepare() override;
  const std::string& LastReply() const { return lastReply_; }

 private:
  std::string lastReply_;
};
