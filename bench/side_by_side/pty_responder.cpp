/*
 * Answers RD frames on a pseudo-terminal from a thread of its own, noting when each frame ended.
 * The constructor prepares the replies before it starts the thread, so they are read without a
 * lock; only the frame times are shared under the mutex. Closing the pipe's write end wakes the
 * thread and ends it.
 */
#include "bench/side_by_side/pty_responder.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "bench/side_by_side/read_values_frames.h"

PtyResponder::PtyResponder() {
  std::string error;
  if (!sim::OpenPseudoTerminal(&line_, &error)) throw std::runtime_error(error);
  int stop[2];
  if (pipe(stop) != 0) {
    sim::CloseLine(&line_);
    throw std::runtime_error(std::string("cannot make a pipe: ") + std::strerror(errno));
  }
  stopRead_ = stop[0];
  stopWrite_ = stop[1];
  for (int device = 0; device < 256; ++device) replies_[device] = ReadValuesReply(device);
  frameTimes_.reserve(1 << 16);
  server_ = std::thread([this] { Serve(); });
}

PtyResponder::~PtyResponder() {
  close(stopWrite_);
  // The thread still uses the line and the pipe's read end, so both are closed only after the
  // join.
  server_.join();
  close(stopRead_);
  sim::CloseLine(&line_);
}

std::vector<BenchClock::time_point> PtyResponder::TakeFrameTimes() {
  std::vector<BenchClock::time_point> taken;
  // Reserved before locking: the swap hands the thread this roomy buffer, and the lock is held
  // only briefly.
  taken.reserve(1 << 16);
  std::lock_guard<std::mutex> hold(timesMutex_);
  taken.swap(frameTimes_);
  return taken;
}

void PtyResponder::Serve() {
  std::string frame;
  char buffer[512];
  while (true) {
    pollfd watched[2] = {{line_.Fd, POLLIN, 0}, {stopRead_, POLLIN, 0}};
    if (poll(watched, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // Any event counts, since a closed write end may show as a hangup without POLLIN.
    if (watched[1].revents != 0) return;
    if ((watched[0].revents & POLLIN) == 0) continue;
    const ssize_t got = read(line_.Fd, buffer, sizeof buffer);
    for (ssize_t i = 0; i < got; ++i) {
      // A new "@" drops an unfinished frame, while a frame split over several reads keeps growing
      // in `frame`.
      if (buffer[i] == '@') frame.clear();
      frame += buffer[i];
      if (buffer[i] != '\r') continue;
      {
        std::lock_guard<std::mutex> hold(timesMutex_);
        frameTimes_.push_back(BenchClock::now());
      }
      Answer(frame);
      frame.clear();
    }
  }
}

void PtyResponder::Answer(const std::string& frame) {
  if (frame.size() < 3 || frame[0] != '@') return;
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
