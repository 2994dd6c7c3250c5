/*
 * Moves whole frames and replies over a connection whose single calls may carry only a part.
 * Outgoing bytes go through Wrap to SendAll; incoming ones go through ReceiveAvailable and Unwrap
 * into pending_, from which ReplyFraming takes replies. Both loops keep one deadline from their
 * start and check Stopped, which WaitFor updates.
 */
#include "host/ports/tcp_port.h"

#include <chrono>

#include "common/deadline.h"
#include "host/base/host_failure.h"
#include "host/ports/port_argument.h"

std::unique_ptr<TcpPort> TcpPort::Open(const std::string& host, int port, int timeoutMilliseconds,
                                       int stopDescriptor) {
  return std::unique_ptr<TcpPort>(new TcpPort(TcpConnection::Connect(
      host, port, timeoutMilliseconds, stopDescriptor, NetworkAddressText("tcp", host, port))));
}

void TcpPort::SendAll(const std::string& bytes, int timeoutMilliseconds) {
  const DeadlineClock::time_point deadline =
      DeadlineAfter(std::chrono::milliseconds(timeoutMilliseconds));
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    // If 4 of 10 bytes were taken, the next call offers the 6 from offset 4.
    const std::size_t now = connection_->Send(bytes.data() + sent, bytes.size() - sent);
    sent += now;
    if (now > 0) continue;
    if (connection_->Stopped()) return;  // the run is ending: no wait for room
    const int left = MillisecondsLeft(deadline);
    // Only a failed wait with no time left is an error; one that ends early goes round again.
    if (!connection_->WaitFor(true, left) && left == 0) {
      if (connection_->Stopped()) return;
      throw HostFailure::HostFault(
          connection_->Name() + ": cannot write: the connection took no more within " +
          std::to_string(timeoutMilliseconds) + " ms (" + std::to_string(sent) + " of " +
          std::to_string(bytes.size()) + " bytes sent)");
    }
  }
}

void TcpPort::Write(const std::string& frame, int timeoutMilliseconds) {
  SendAll(Wrap(frame), timeoutMilliseconds);
}

bool TcpPort::ReceiveAvailable() {
  received_.clear();
  if (!connection_->Receive(&received_)) return false;
  Unwrap(received_, &pending_);
  // True means that the connection brought bytes; an overriding Unwrap may have added none to
  // pending_.
  return true;
}

PortRead TcpPort::ReadUntil(char terminator, int timeoutMilliseconds) {
  const DeadlineClock::time_point deadline =
      DeadlineAfter(std::chrono::milliseconds(timeoutMilliseconds));
  ReplyFraming framing;
  while (true) {
    PortRead reply;
    // Tried before any wait, so a reply already in pending_ is returned without touching the
    // connection.
    if (framing.Take(pending_, terminator, &reply)) return reply;
    if (DeadlineClock::now() > deadline) break;
    if (connection_->Stopped()) {
      if (ReceiveAvailable()) continue;  // what is there now, without waiting for more
      break;
    }
    const int left = MillisecondsLeft(deadline);
    if (connection_->WaitFor(false, left)) {
      ReceiveAvailable();
      continue;
    }
    if (left == 0) break;
  }
  return framing.AtDeadline(pending_);
}

void TcpPort::Prepare() {
  pending_.clear();
  while (ReceiveAvailable()) {
  }
  // The loop filled pending_ again. Stale bytes still pass through Unwrap, so a decoder there
  // keeps its place in the stream.
  pending_.clear();
}
