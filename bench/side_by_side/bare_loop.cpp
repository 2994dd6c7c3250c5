/*
 * Polls several lines at once, one thread per line, with little more than system calls: each
 * device's RD frame is written, its reply read up to the carriage return, and a 1 ms sleep
 * follows. RunBareLoopProcess does this in a forked child and returns the processor seconds
 * WaitForProcess reports for it. A failure travels as an exception out of PollLine, is rethrown by
 * RunBareLoop once its threads are joined, becomes exit status 1 in the child and an exception
 * again in the parent.
 */
#include "bench/side_by_side/bare_loop.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "bench/side_by_side/process_time.h"
#include "bench/side_by_side/read_values_frames.h"
#include "platform/kernel/sleep.h"

namespace {

constexpr int ReplyTimeoutMilliseconds = 1000;

// Reads errno itself, so call it before anything else can overwrite the failed call's value.
[[noreturn]] void Fail(const std::string& terminal, const char* what) {
  throw std::runtime_error(terminal + ": " + what + ": " + std::strerror(errno));
}

// A loopback TCP line: "tcp://127.0.0.1:PORT", connected, small writes leaving at once.
int ConnectLoopback(const std::string& terminal) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port =
      htons(static_cast<uint16_t>(std::stoi(terminal.substr(terminal.rfind(':') + 1))));
  if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    Fail(terminal, "cannot connect");
  }
  const int on = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  // Set only after connect, which therefore still blocks until the connection stands; from here on
  // the descriptor behaves like one opened with O_NONBLOCK in OpenRaw.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  return fd;
}

int OpenRaw(const std::string& terminal) {
  if (terminal.rfind("tcp://", 0) == 0) return ConnectLoopback(terminal);
  const int fd = open(terminal.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) Fail(terminal, "cannot open");
  termios settings{};
  if (tcgetattr(fd, &settings) == 0) {
    cfmakeraw(&settings);
    if (tcsetattr(fd, TCSANOW, &settings) == 0) return fd;
  }
  // close may change errno, so the cause is kept for Fail's message.
  const int cause = errno;
  close(fd);
  errno = cause;
  Fail(terminal, "cannot be made a raw line");
}

// A write may take only part of the frame, so `sent` marks where the next one resumes; a full
// buffer (EAGAIN) waits for room instead of failing.
void WriteAll(int fd, const std::string& terminal, const std::string& frame) {
  std::size_t sent = 0;
  while (sent < frame.size()) {
    const ssize_t written = write(fd, frame.data() + sent, frame.size() - sent);
    if (written > 0) {
      sent += static_cast<std::size_t>(written);
    } else if (written < 0 && errno == EAGAIN) {
      pollfd room{fd, POLLOUT, 0};
      poll(&room, 1, ReplyTimeoutMilliseconds);
    } else if (!(written < 0 && errno == EINTR)) {
      Fail(terminal, "cannot write");
    }
  }
}

// Drops the bytes it reads and looks only for the carriage return, so a reply may arrive in
// pieces. The time-out starts anew with each wait.
void ReadReply(int fd, const std::string& terminal) {
  char buffer[256];
  while (true) {
    pollfd input{fd, POLLIN, 0};
    const int ready = poll(&input, 1, ReplyTimeoutMilliseconds);
    if (ready == 0) throw std::runtime_error(terminal + ": no reply within a second");
    if (ready < 0) {
      if (errno == EINTR) continue;
      Fail(terminal, "cannot wait for input");
    }
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got < 0 && errno != EAGAIN && errno != EINTR) Fail(terminal, "cannot read");
    if (got > 0 && std::memchr(buffer, '\r', static_cast<std::size_t>(got)) != nullptr) return;
  }
}

void PollLine(const BareLine& line, int cycles) {
  std::vector<std::string> frames;
  for (int device = 1; device <= line.Devices; ++device) frames.push_back(ReadValuesFrame(device));
  const int fd = OpenRaw(line.Terminal);
  try {
    for (int cycle = 0; cycle < cycles; ++cycle) {
      for (const std::string& frame : frames) {
        WriteAll(fd, line.Terminal, frame);
        ReadReply(fd, line.Terminal);
        Sleep(1);
      }
    }
  } catch (...) {
    close(fd);
    throw;
  }
  close(fd);
}

}  // namespace

void RunBareLoop(const std::vector<BareLine>& lines, int cycles) {
  std::mutex failureMutex;
  std::exception_ptr failure;
  std::vector<std::thread> threads;
  threads.reserve(lines.size());
  for (const BareLine& line : lines) {
    threads.emplace_back([&, line] {
      try {
        PollLine(line, cycles);
      } catch (...) {
        // An exception leaving a thread's function would end the process, so it is stored under
        // the mutex; the first one wins and the other lines run on to their end.
        std::lock_guard<std::mutex> hold(failureMutex);
        if (!failure) failure = std::current_exception();
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  if (failure) std::rethrow_exception(failure);
}

double RunBareLoopProcess(const std::vector<BareLine>& lines, int cycles) {
  const pid_t child = fork();
  if (child < 0) throw std::runtime_error(std::string("cannot fork: ") + std::strerror(errno));
  if (child == 0) {
    // Only this thread lives on in the child: it writes its complaint with write(2), since
    // a stream's lock may have been held by another thread at the fork.
    try {
      RunBareLoop(lines, cycles);
    } catch (const std::exception& failure) {
      const std::string text = std::string("bare loop: ") + failure.what() + "\n";
      if (write(STDERR_FILENO, text.data(), text.size()) < 0) _exit(1);
      _exit(1);
    }
    _exit(0);
  }
  int status = 0;
  const double processorSeconds = WaitForProcess(child, &status);
  // A child ended by a signal counts as failed too. The message shows the raw wait status: on
  // Linux, exit code 1 appears as 256.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    throw std::runtime_error("the bare loop failed (wait status " + std::to_string(status) + ")");
  }
  return processorSeconds;
}
