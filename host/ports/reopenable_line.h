// ReopenableLine: the line of a port that may go away and come back (a USB adapter
// unplugged, a device server restarted), as the innermost backend of a polling run's
// port.
//
// It holds the line opened by its opener and passes every call on. When the line
// throws LineLost, the line is closed at once (a device node held open could not come
// back under its name, a socket would keep its peer's slot) and the port is offline:
// every call then throws LineLost naming the target, until Reopen opens the line again
// with the same opener, that is with the same settings, lock and hygiene as at the
// start. Reopen is the poll loop's to call, on the port's own thread, between
// exchanges; nothing here waits or counts: the back-off is the poll loop's.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "host/ports/line_lost.h"
#include "host/ports/port_backend.h"

class ReopenableLine : public PortBackend {
 public:
  // Opens the line as at the start; throws HostFailure when it cannot.
  using Opener = std::function<std::unique_ptr<PortBackend>()>;

  // Opens the line now: a line that cannot be opened at the start fails the run
  // (HostFailure from `open`). `target` names the line while it is offline.
  ReopenableLine(Opener open, std::string target);

  void Write(const std::string& frame, int timeoutMilliseconds) override;
  PortRead ReadUntil(char terminator, int timeoutMilliseconds) override;
  void Prepare() override;
  std::string Describe() const override { return target_; }

  bool Online() const { return line_ != nullptr; }
  // Opens the line again. False, with the opener's reason in `reason`, when it cannot
  // yet. REQUIRES: offline.
  bool Reopen(std::string* reason);

 private:
  // The online line, or LineLost for an offline one.
  PortBackend& Line();
  // Runs `call` on the line; a LineLost out of it closes the line first.
  template <class Call>
  auto Guarded(Call call) -> decltype(call(std::declval<PortBackend&>()));

  Opener open_;
  std::string target_;
  std::unique_ptr<PortBackend> line_;  // null: offline
};
