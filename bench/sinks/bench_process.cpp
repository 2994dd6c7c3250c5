/*
 * Gets a port number from the kernel and waits for a text in a server's output.
 */
#include "bench/sinks/bench_process.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

int FreeLoopbackPort() {
  const int probe = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // Port 0 in the address lets bind choose; getsockname then writes the chosen port back.
  const bool bound = probe >= 0 &&
                     bind(probe, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
                     getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length) == 0;
  if (probe >= 0) close(probe);
  if (!bound) throw std::runtime_error(std::string("no free loopback port: ") + strerror(errno));
  return ntohs(address.sin_port);
}

bool LogShows(int log, const std::string& text, int limitSeconds) {
  std::string seen;
  while (true) {
    pollfd ready{log, POLLIN, 0};
    // The limit starts anew with each read, so it bounds silence, not the whole wait.
    if (poll(&ready, 1, limitSeconds * 1000) <= 0) return false;
    char buffer[512];
    const ssize_t got = read(log, buffer, sizeof buffer);
    if (got <= 0) return false;
    // Output is gathered because a read may split the text, say " run" and "ning".
    seen.append(buffer, static_cast<std::size_t>(got));
    if (seen.find(text) != std::string::npos) return true;
  }
}
