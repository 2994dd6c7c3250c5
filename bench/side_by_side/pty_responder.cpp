/*
 * Plays the instrument on a pseudo-terminal or a loopback TCP port. The constructor opens the line
 * and prepares the replies, then starts one thread that polls the line, the stop pipe and the
 * listener, cuts the bytes into frames, notes the time of each and answers it. The caller's thread
 * shares only the frame times with it while it runs, under timesMutex_.
 */
#include "bench/side_by_side/pty_responder.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "bench/side_by_side/read_values_frames.h"

namespace {

// A listening socket on a free loopback port: its descriptor, and the port in `name`.
int ListenOnLoopback(std::string* name) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // The port in `address` is still 0, so bind lets the kernel pick a free one; getsockname then
  // reads back which.
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      listen(fd, 4) != 0 || getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    throw std::runtime_error(std::string("cannot listen on loopback: ") + std::strerror(errno));
  }
  *name = "tcp://127.0.0.1:" + std::to_string(ntohs(address.sin_port));
  return fd;
}

}  // namespace

PtyResponder::PtyResponder(Line line) {
  std::string error;
  if (line == Line::Tcp) {
    listener_ = ListenOnLoopback(&line_.Name);
  } else if (!sim::OpenPseudoTerminal(&line_, &error)) {
    throw std::runtime_error(error);
  }
  int stop[2];
  if (pipe(stop) != 0) {
    sim::CloseLine(&line_);
    throw std::runtime_error(std::string("cannot make a pipe: ") + std::strerror(errno));
  }
  stopRead_ = stop[0];
  stopWrite_ = stop[1];
  for (int device = 0; device < 256; ++device) replies_[device] = ReadValuesReply(device);
  frameTimes_.reserve(1 << 16);
  // Started last, because Serve uses the descriptors and replies set above without a lock.
  server_ = std::thread([this] { Serve(); });
}

PtyResponder::~PtyResponder() {
  // Closing the write end wakes poll in Serve with a hang-up. The join must come before the other
  // descriptors are closed, as the thread may still be using them.
  close(stopWrite_);
  server_.join();
  close(stopRead_);
  sim::CloseLine(&line_);
  if (listener_ >= 0) close(listener_);
}

std::vector<BenchClock::time_point> PtyResponder::TakeFrameTimes() {
  std::vector<BenchClock::time_point> taken;
  // Reserved before the lock is taken, so the server thread does not wait for the allocation; the
  // swap hands it this empty buffer to fill next.
  taken.reserve(1 << 16);
  std::lock_guard<std::mutex> hold(timesMutex_);
  taken.swap(frameTimes_);
  return taken;
}

void PtyResponder::Serve() {
  std::string frame;
  char buffer[512];
  while (true) {
    // poll ignores negative descriptors, so a pseudo-terminal's missing listener, or TCP without a
    // connection, needs no case of its own.
    pollfd watched[3] = {{line_.Fd, POLLIN, 0}, {stopRead_, POLLIN, 0}, {listener_, POLLIN, 0}};
    if (poll(watched, 3, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (watched[1].revents != 0) return;
    if (watched[2].revents != 0) {  // the next host's connection: the last one is done
      const int connection = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (connection >= 0) {
        if (line_.Fd >= 0) close(line_.Fd);
        const int on = 1;
        setsockopt(connection, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        line_.Fd = connection;
        // Half a frame from the old connection must not run into the new one's first.
        frame.clear();
      }
      // `watched` still describes the old descriptor, so poll again before reading.
      continue;
    }
    if ((watched[0].revents & (POLLIN | POLLHUP)) == 0) continue;
    const ssize_t got = read(line_.Fd, buffer, sizeof buffer);
    if (got <= 0 && listener_ >= 0) {  // the host closed its connection
      close(line_.Fd);
      line_.Fd = -1;
      continue;
    }
    for (ssize_t i = 0; i < got; ++i) {
      // A read may end inside a frame or hold several, so `frame` lives across reads; "@" drops
      // whatever stood before it.
      if (buffer[i] == '@') frame.clear();
      frame += buffer[i];
      if (buffer[i] != '\r') continue;
      {
        std::lock_guard<std::mutex> hold(timesMutex_);
        // Noted before the answer goes out, so a host that has its reply finds the frame already
        // counted.
        frameTimes_.push_back(BenchClock::now());
      }
      Answer(frame);
      frame.clear();
    }
  }
}

void PtyResponder::Answer(const std::string& frame) {
  if (frame.size() < 3 || frame[0] != '@') return;
  // "@2ARD65" gives "2A", device 42.
  const int device = static_cast<int>(std::strtol(frame.substr(1, 2).c_str(), nullptr, 16));
  const std::string& reply = replies_[static_cast<unsigned>(device) & 0xFF];
  std::size_t sent = 0;
  while (sent < reply.size()) {
    const ssize_t written = write(line_.Fd, reply.data() + sent, reply.size() - sent);
    if (written > 0) {
      sent += static_cast<std::size_t>(written);
    } else if (written < 0 && errno == EAGAIN) {
      // The line is full: wait up to 100 ms for room, then try the rest again.
      pollfd room{line_.Fd, POLLOUT, 0};
      poll(&room, 1, 100);
    } else if (!(written < 0 && errno == EINTR)) {
      return;  // the host reads what came, or nothing; its run fails on its own
    }
  }
}
