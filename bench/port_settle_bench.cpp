// What reply matching and settling after a time-out cost the reference host's serial
// ports:
// - one exchange (Prepare, Write, ReadUntil) whose reply comes, on the bare line and on the
//   line inside settling and reply matching as pollhost wraps it by default: on a line that
//   answers without a system call (what the wrappers themselves add) and over a
//   pseudo-terminal whose far end, a thread playing device 1, answers at once;
// - one Prepare after a read that timed out, on a silent line: the settle window, which
//   starts at --settle 200 or twice the time-out, whichever is longer (50, 100 or 1000 ms:
//   200, 200 and 2000 ms). A silent device costs its time-out and this.
// The derived figure is what the wrappers add to an exchange, on the instant line: over a
// pseudo-terminal it is far below the spread of the exchange itself.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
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

// A line that answers at once, without a system call.
class InstantLine : public PortBackend {
 public:
  void Write(const std::string&, int) override {}
  PortRead ReadUntil(char, int) override { return PortRead{"@01RD002C01000005AC0060\r", true}; }
  void Prepare() override {}
  std::string Describe() const override { return "instant"; }
};

// A pseudo-terminal whose master side answers every frame with device 1's RD reply.
class AnsweringTerminal {
 public:
  AnsweringTerminal() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ >= 0 && grantpt(master_) == 0 && unlockpt(master_) == 0) device_ = ptsname(master_);
    thread_ = std::thread([this] { Serve(); });
  }
  ~AnsweringTerminal() {
    stop_.store(true);
    thread_.join();
    close(master_);
  }
  const std::string& Device() const { return device_; }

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
  int master_ = -1;
  std::string device_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

PortCounters counters;  // the benchmarks' port, as pollhost's table holds one per port

std::unique_ptr<PortBackend> Wrapped(std::unique_ptr<PortBackend> line) {
  return std::make_unique<ReplyMatching>(
      std::make_unique<LineSettling>(std::move(line), SettleMilliseconds, TimeoutMilliseconds,
                                     counters),
      ReplyMatch::Command, counters);
}

void Exchanges(benchmark::State& state, PortBackend& port) {
  for (auto _ : state) {
    port.Prepare();
    port.Write(Frame, TimeoutMilliseconds);
    std::string reply = port.ReadUntil('\r', TimeoutMilliseconds).Bytes;
    KeepValue(reply);
  }
}

void BM_InstantExchange(benchmark::State& state) {
  std::unique_ptr<PortBackend> line = std::make_unique<InstantLine>();
  if (state.range(0) != 0) line = Wrapped(std::move(line));
  Exchanges(state, *line);
}
BENCHMARK(BM_InstantExchange)->ArgName("wrapped")->Arg(0)->Arg(1);

void BM_TerminalExchange(benchmark::State& state) {
  AnsweringTerminal terminal;
  std::unique_ptr<PortBackend> line = SerialPort::Open(terminal.Device(), SerialLineSettings());
  if (state.range(0) != 0) line = Wrapped(std::move(line));
  Exchanges(state, *line);
}
BENCHMARK(BM_TerminalExchange)->ArgName("wrapped")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// Each round: a read that times out on a line nobody answers, then the Prepare that
// settles (only the Prepare is timed).
void BM_PrepareAfterTimeOut(benchmark::State& state) {
  const int timeout = static_cast<int>(state.range(0));
  int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
    state.SkipWithError("no pseudo-terminal");
    return;
  }
  LineSettling settling(SerialPort::Open(ptsname(master), SerialLineSettings()), SettleMilliseconds,
                        timeout, counters);
  using Clock = std::chrono::steady_clock;
  for (auto _ : state) {
    settling.Write(Frame, timeout);
    settling.ReadUntil('\r', timeout);
    const Clock::time_point start = Clock::now();
    settling.Prepare();
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
  }
  close(master);
}
BENCHMARK(BM_PrepareAfterTimeOut)
    ->ArgName("timeout_ms")
    ->Arg(50)
    ->Arg(100)
    ->Arg(TimeoutMilliseconds)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

double Added(double bare, double wrapped) { return wrapped - bare; }
[[maybe_unused]] const int instantFigure =
    AddDerivedFigure({"what settling and matching add to an exchange (instant line)", "ns",
                      "BM_InstantExchange/wrapped:0", "BM_InstantExchange/wrapped:1", Added});

}  // namespace
