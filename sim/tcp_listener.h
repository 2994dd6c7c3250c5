// instrument-sim on TCP (--tcp [HOST:]PORT): the instruments behind a listening socket,
// as a serial device server in raw mode offers a line. One connection is served at a
// time, as the line itself would be; a connection that ends (closed by the host, reset)
// is closed and the next one accepted, so a host that reconnects finds the same
// instruments. Sockets are non-blocking and close on exec; replies leave at once
// (TCP_NODELAY), a frame being one small write.
#pragma once

#include <string>

#include "sim/frame_server.h"
#include "sim/instrument_bank.h"

namespace sim {

struct TcpListener {
  int Fd = -1;
  std::string Name;  // "tcp://127.0.0.1:PORT" with the port actually bound
};

// Listens on `address` ([HOST:]PORT; HOST a numeric IPv4 address, or an IPv6 one in
// brackets; 127.0.0.1 unless given; PORT 0 lets the system pick a free one). False with
// the reason.
bool ListenTcp(const std::string& address, TcpListener* listener, std::string* error);
void CloseListener(TcpListener* listener);

// Accepts and serves connections until a stop is asked for or the watched input ends
// (`fds.Line` is ignored; true), or the listening socket fails (false with the reason).
bool ServeTcp(const TcpListener& listener, const ServeFds& fds, InstrumentBank* bank,
              std::string* error);

}  // namespace sim
