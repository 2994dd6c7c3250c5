/*
 * Runs the serving loop on a non-blocking line: wait, read, cut the bytes into frames, ask the
 * bank, write the reply. One thread does it in order, so a delayed or blocked reply holds back the
 * frames behind it. The waits all go through one poll helper that also watches for a stop, so
 * serving can end while idle, during a delay or in the middle of a write.
 */
#include "sim/frame_server.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "common/deadline.h"
#include "sim/wire_codec.h"

namespace sim {
namespace {

constexpr size_t LongestFrame = 256;

enum class Wait { Ready, Stop, Failed };

// Waits until `fd` is ready for `events`, `timeoutMilliseconds` pass (-1: no limit; Ready
// when they do) or a stop is asked for. Input that ends asks for a stop; input that cannot
// be read (a terminal of a background job) is no longer watched.
Wait WaitFor(int fd, short events, int timeoutMilliseconds, ServeFds* fds) {
  // Fixed once, so that signals and typed input do not lengthen the delay. It has no effect when
  // there is no limit.
  const auto deadline = DeadlineAfter(std::chrono::milliseconds(timeoutMilliseconds));
  for (;;) {
    // Built anew each turn because Input may have become -1 below; poll skips negative
    // descriptors.
    pollfd watched[3] = {{fds->Stop, POLLIN, 0}, {fds->Input, POLLIN, 0}, {fd, events, 0}};
    int timeout = -1;
    if (timeoutMilliseconds >= 0) {
      timeout = MillisecondsLeft(deadline);
      if (timeout == 0) return Wait::Ready;
    }
    const int count = poll(watched, 3, timeout);
    if (count < 0) {
      if (errno == EINTR) continue;
      return Wait::Failed;
    }
    // Looked at first, so a stop wins over a line that is ready too.
    if (watched[0].revents != 0) return Wait::Stop;
    if (watched[1].revents != 0) {
      char discarded[256];
      // Read and thrown away, or the input would stay readable and poll would return at once each
      // time.
      const ssize_t got = read(fds->Input, discarded, sizeof discarded);
      if (got == 0) return Wait::Stop;  // the input was closed
      if (got < 0 && errno == EIO) {
        fds->Input = -1;  // a terminal this process may not read (a background job)
      } else if (got < 0 && errno != EINTR && errno != EAGAIN) {
        return Wait::Stop;
      }
    }
    // Errors and hang-ups count as ready too; the caller's next read or write then reports the
    // cause.
    if (fd >= 0 && watched[2].revents != 0) return Wait::Ready;
  }
}

// Uses errno, so call it before anything else can change it.
std::string LineFailure(const std::string& lineName, const char* what) {
  return lineName + ": " + what + ": " + std::strerror(errno);
}

}  // namespace

// A frame may span several calls; finished ones are appended and the caller empties the list.
void FrameAssembler::Feed(const char* bytes, size_t count, std::vector<std::string>* frames) {
  for (size_t i = 0; i < count; ++i) {
    const char c = bytes[i];
    if (c == FrameStart) {
      partial_.assign(1, c);
      inFrame_ = true;
    } else if (inFrame_) {
      partial_ += c;
      if (c == FrameEnd) {
        frames->push_back(partial_);
        inFrame_ = false;
      } else if (partial_.size() >= LongestFrame) {
        // The rest of an overlong frame is skipped up to the next "@". A frame of exactly 256
        // bytes with its CR still passes.
        inFrame_ = false;
      }
    }
  }
  if (!inFrame_) partial_.clear();
}

bool ServeLine(const ServeFds& given, const std::string& lineName, InstrumentBank* bank,
               std::string* error) {
  // A copy, because waiting may switch Input off.
  ServeFds fds = given;
  const auto started = std::chrono::steady_clock::now();
  FrameAssembler assembler;
  std::vector<std::string> frames;
  for (;;) {
    switch (WaitFor(fds.Line, POLLIN, -1, &fds)) {
      case Wait::Stop:
        return true;
      case Wait::Failed:
        *error = LineFailure(lineName, "cannot wait for input");
        return false;
      case Wait::Ready:
        break;
    }
    char bytes[512];
    const ssize_t got = read(fds.Line, bytes, sizeof bytes);
    if (got < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (got <= 0) {
      // End of file sets no errno, so one is supplied for the message.
      if (got == 0) errno = EIO;
      *error = LineFailure(lineName, "read failed");
      return false;
    }
    frames.clear();
    assembler.Feed(bytes, static_cast<size_t>(got), &frames);
    for (const std::string& frame : frames) {
      // Taken per frame, so a frame answered after a delay sees the later time.
      const double seconds =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
      const SimReply reply = bank->Answer(frame, seconds);
      // No reply is due, or a fault silenced it.
      if (reply.Bytes.empty()) continue;
      if (reply.DelayMilliseconds > 0 &&
          WaitFor(-1, 0, reply.DelayMilliseconds, &fds) == Wait::Stop) {
        return true;
      }
      size_t sent = 0;
      // A non-blocking write may take only part of the reply; the rest follows once the line has
      // room.
      while (sent < reply.Bytes.size()) {
        const ssize_t wrote = write(fds.Line, reply.Bytes.data() + sent, reply.Bytes.size() - sent);
        if (wrote > 0) {
          sent += static_cast<size_t>(wrote);
          continue;
        }
        if (wrote < 0 && errno != EAGAIN && errno != EINTR) {
          *error = LineFailure(lineName, "write failed");
          return false;
        }
        const Wait writable = WaitFor(fds.Line, POLLOUT, -1, &fds);
        if (writable == Wait::Stop) return true;
        if (writable == Wait::Failed) {
          *error = LineFailure(lineName, "cannot wait to write");
          return false;
        }
      }
    }
  }
}

}  // namespace sim
