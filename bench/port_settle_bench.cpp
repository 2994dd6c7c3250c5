// What reply matching and settling after a time-out cost the reference host's serial
// ports, over a pseudo-terminal whose far end answers at once (a thread playing device 1).
// - one exchange (Prepare, Write, ReadUntil) on a healthy line: the bare line, and the
//   line inside settling and reply matching as pollhost wraps it by default; the two
//   figures differ by what the wrappers add when every reply comes (on a line that
//   answers without a system call, to see it apart from the pseudo-terminal's own cost);
// - one Prepare after a read that timed out, with a silent line: the settle time, bounded
//   by the time-out.
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

#include "bench/bench_main.h"
#include "host/ports/line_settling.h"
#include "host/ports/reply_matching.h"
#include "host/ports/serial_port.h"
#include "sim/instrument_bank.h"

namespace {

constexpr char Frame[] = "@01RD17\r";
constexpr int TimeoutMilliseconds = 1000;
constexpr int SettleMilliseconds = 200;

// Answers every RD frame of device 1 on the master side until stopped.
class AnsweringInstrument {
 public:
  explicit AnsweringInstrument(int master) : master_(master), thread_([this] { Serve(); }) {}
  ~AnsweringInstrument() {
    stop_.store(true);
    thread_.join();
  }

 private:
  void Serve() {
    InstrumentBank bank;
    bank.SetStatic(true);
    const std::string reply = bank.Answer(Frame, 0).Bytes;
    std::string received;
    while (!stop_.load()) {
      pollfd ready{master_, POLLIN, 0};
      if (poll(&ready, 1, 50) <= 0) continue;
      char buffer[256];
      ssize_t got = read(master_, buffer, sizeof buffer);
      if (got <= 0) continue;
      received.append(buffer, static_cast<std::size_t>(got));
      for (std::size_t end; (end = received.find('\r')) != std::string::npos;) {
        received.erase(0, end + 1);
        if (write(master_, reply.data(), reply.size()) < 0) return;
      }
    }
  }
  int master_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// A line that answers at once, without a system call: what is left is the wrappers' own cost.
class InstantLine : public PortBackend {
 public:
  void Write(const std::string&, int) override {}
  std::string ReadUntil(char, int) override { return "@01RD002C01000005AC0060\r"; }
  void Prepare() override {}
  std::string Describe() const override { return "instant"; }
};

void Exchange(PortBackend& port) {
  port.Prepare();
  port.Write(Frame, TimeoutMilliseconds);
  std::string reply = port.ReadUntil('\r', TimeoutMilliseconds);
  KeepValue(reply);
}

}  // namespace

int main() {
  {
    InstantLine bare;
    MeasureNanosecondsPerOperation("exchange on an instant line, bare", [&](long n) {
      for (long i = 0; i < n; ++i) Exchange(bare);
    });
    ReplyMatching wrapped(std::make_unique<LineSettling>(std::make_unique<InstantLine>(),
                                                         SettleMilliseconds),
                          ReplyMatch::Command);
    MeasureNanosecondsPerOperation("exchange on an instant line, settling and matching",
                                   [&](long n) {
                                     for (long i = 0; i < n; ++i) Exchange(wrapped);
                                   });
  }
  int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
    std::perror("port-settle-bench: no pseudo-terminal");
    return 1;
  }
  const std::string device = ptsname(master);
  {
    AnsweringInstrument instrument(master);
    {
      std::unique_ptr<SerialPort> bare = SerialPort::Open(device, SerialLineSettings());
      MeasureNanosecondsPerOperation("exchange on a healthy line, bare", [&](long n) {
        for (long i = 0; i < n; ++i) Exchange(*bare);
      });
    }
    {
      ReplyMatching wrapped(std::make_unique<LineSettling>(
                                SerialPort::Open(device, SerialLineSettings()), SettleMilliseconds),
                            ReplyMatch::Command);
      MeasureNanosecondsPerOperation("exchange on a healthy line, settling and matching", [&](long n) {
        for (long i = 0; i < n; ++i) Exchange(wrapped);
      });
    }
  }
  // Nobody answers now: every read times out, every Prepare settles.
  for (int timeout : {50, TimeoutMilliseconds}) {
    LineSettling settling(SerialPort::Open(device, SerialLineSettings()), SettleMilliseconds);
    double total = 0;
    constexpr int Rounds = 5;
    for (int i = 0; i < Rounds; ++i) {
      settling.Write(Frame, timeout);
      settling.ReadUntil('\r', timeout);
      const auto start = std::chrono::steady_clock::now();
      settling.Prepare();
      total += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                   .count();
    }
    const std::string label = "Prepare after a time-out of " + std::to_string(timeout) + " ms";
    std::printf("%-56s %12.1f ms (settle %d ms)\n", label.c_str(), total / Rounds,
                SettleMilliseconds);
  }
  close(master);
  return 0;
}
