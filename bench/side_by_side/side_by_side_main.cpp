// pty-side-by-side: pollhost beside the bare loop, as a user would compare them.
//
// Every case runs both over pseudo-terminals answered by an instant responder, the same
// load on each: pollhost (a separate process, its own ptys) polls through the module,
// the bare loop (a child process of this program, other ptys) writes, reads and pauses
// 1 ms with nothing else to do. Runs come in pairs, the order turned round from pair to pair so
// that a drift of the machine's load falls on both alike; each pair gives one ratio.
// The table shows each case's median ratio and the range of the pairs' ratios.
//
// The TCP case is the first one's over loopback TCP: both sides connect to responders on
// loopback ports, pollhost through --port 1=tcp://127.0.0.1:PORT.
//
// One port: the ratio is of the time per exchange (pollhost's over the bare loop's;
// below 1 is pollhost faster). Several ports at once: of the aggregate exchanges per
// second (pollhost's over the bare loop's; below 1 is pollhost slower). Beside it, the
// processor time per exchange of each process (user and system, all its threads, over
// every frame of the run), and pollhost's over the bare loop's.
#include <pthread.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdio>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/side_by_side/bare_loop.h"
#include "bench/side_by_side/exchange_rate.h"
#include "bench/side_by_side/pollhost_run.h"
#include "bench/side_by_side/process_time.h"
#include "bench/side_by_side/pty_responder.h"

namespace {

// An exchange with its 1 ms pause takes a little over 1 ms; the cycles of a run are
// counted from this so that a run lasts about as long as asked.
constexpr double ExchangeSecondsEstimate = 0.00107;

struct BenchCase {
  const char* Name;
  int Ports;
  int Devices;     // per port
  int Channels;    // per device
  bool Aggregate;  // compared by aggregate exchanges per second, not time per exchange
  PtyResponder::Line Line = PtyResponder::Line::Pty;
};

constexpr BenchCase Cases[] = {
    {"1 device, 1 channel", 1, 1, 1, false},
    {"1 device, 1 channel, loopback TCP", 1, 1, 1, false, PtyResponder::Line::Tcp},
    {"1 device, 8 channels", 1, 1, 8, false},
    {"1 device, 64 channels", 1, 1, 64, false},
    {"16 devices, 1 channel each", 1, 16, 1, false},
    {"1 port", 1, 1, 1, true},
    {"16 ports at once", 16, 1, 1, true},
    {"64 ports at once", 64, 1, 1, true},
    {"128 ports at once", 128, 1, 1, true},
    {"256 ports at once", 256, 1, 1, true},
};

// This is a 32-bit program with a responder thread per line of both sides (512 at 256
// ports): at the default stack reservation of 8 MiB a thread they would take all of its
// address space. A responder needs a few KiB.
constexpr std::size_t ThreadStackBytes = 256 * 1024;

void MakeThreadStacksSmall() {
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) return;
  if (pthread_attr_setstacksize(&attributes, ThreadStackBytes) == 0) {
    pthread_setattr_default_np(&attributes);  // a refusal leaves the default
  }
  pthread_attr_destroy(&attributes);
}

// Descriptors a case of `ports` ports needs in the process with most of them: each
// responder keeps both ends of its pseudo-terminal and a pipe (both sides' responders
// live in this program, and the programs it starts inherit them), and the bare loop or
// pollhost opens one line per port, beside its own few.
long DescriptorsFor(int ports) { return 2L * 4 * ports + ports + 64; }

struct Options {
  int Pairs = 9;
  double Seconds = 0.5;
  std::string Pollhost;
  bool Json = false;
  std::string Only;
};

std::string BesideThisProgram(const std::string& name) {
  std::string self(4096, '\0');
  const ssize_t length = readlink("/proc/self/exe", self.data(), self.size());
  if (length <= 0) return name;
  self.resize(static_cast<std::size_t>(length));
  return self.substr(0, self.rfind('/') + 1) + name;
}

// The ptys of one side of a case, one per port, answered for the whole case.
struct Side {
  Side(int ports, PtyResponder::Line line) {
    for (int port = 0; port < ports; ++port)
      responders.push_back(std::make_unique<PtyResponder>(line));
  }
  std::vector<std::string> Terminals() const {
    std::vector<std::string> terminals;
    for (const auto& responder : responders) terminals.push_back(responder->TerminalName());
    return terminals;
  }
  void Forget() {
    for (const auto& responder : responders) responder->TakeFrameTimes();
  }
  // The exchanges per second of the run since the last call, and its processor time per
  // exchange over every frame it sent.
  struct RunFigures {
    double Rate;
    double SecondsPerExchange;
  };
  RunFigures TakeRun(std::size_t skipped, double processorSeconds) {
    std::vector<FrameTimes> lines;
    std::size_t frames = 0;
    for (const auto& responder : responders) {
      lines.push_back(responder->TakeFrameTimes());
      frames += lines.back().size();
    }
    const double rate = SteadyExchangeRate(lines, skipped);
    if (rate <= 0) throw std::runtime_error("a run ended before it polled steadily");
    return RunFigures{rate, processorSeconds / static_cast<double>(frames)};
  }
  std::vector<std::unique_ptr<PtyResponder>> responders;
};

struct CaseResult {
  Spread Bare;      // exchanges per second
  Spread Pollhost;  // exchanges per second
  Spread Ratio;
  Spread BareProcessor;      // seconds of processor time per exchange
  Spread PollhostProcessor;  // seconds of processor time per exchange
  Spread ProcessorRatio;     // pollhost's over the bare loop's
};

CaseResult RunCase(const BenchCase& benchCase, const Options& options) {
  Side bareSide(benchCase.Ports, benchCase.Line);
  Side pollhostSide(benchCase.Ports, benchCase.Line);
  const int cycles =
      std::max(3, static_cast<int>(options.Seconds / ExchangeSecondsEstimate / benchCase.Devices));
  const auto skipped = static_cast<std::size_t>(benchCase.Devices);
  std::vector<BareLine> bareLines;
  for (const std::string& terminal : bareSide.Terminals())
    bareLines.push_back(BareLine{terminal, benchCase.Devices});
  const PollhostLoad load{pollhostSide.Terminals(), benchCase.Devices, benchCase.Channels};

  CheckPollhostServes(options.Pollhost, load);
  pollhostSide.Forget();  // the check's frames are no run's

  std::vector<double> bareRates, pollhostRates, ratios;
  std::vector<double> bareProcessor, pollhostProcessor, processorRatios;
  for (int pair = 0; pair < options.Pairs; ++pair) {
    Side::RunFigures bare{}, pollhost{};
    for (int turn = 0; turn < 2; ++turn) {
      if ((turn == 0) == (pair % 2 == 0)) {
        const double processorSeconds = RunBareLoopProcess(bareLines, cycles);
        bare = bareSide.TakeRun(skipped, processorSeconds);
      } else {
        const double processorSeconds = RunPollhost(options.Pollhost, load, cycles, options.Json);
        pollhost = pollhostSide.TakeRun(skipped, processorSeconds);
      }
    }
    bareRates.push_back(bare.Rate);
    pollhostRates.push_back(pollhost.Rate);
    ratios.push_back(benchCase.Aggregate ? pollhost.Rate / bare.Rate : bare.Rate / pollhost.Rate);
    bareProcessor.push_back(bare.SecondsPerExchange);
    pollhostProcessor.push_back(pollhost.SecondsPerExchange);
    processorRatios.push_back(pollhost.SecondsPerExchange / bare.SecondsPerExchange);
  }
  return CaseResult{
      SpreadOf(bareRates),     SpreadOf(pollhostRates),     SpreadOf(ratios),
      SpreadOf(bareProcessor), SpreadOf(pollhostProcessor), SpreadOf(processorRatios)};
}

std::string Figure(const char* format, double value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

// One row of the table: per-exchange times for one port, aggregate rates for several.
std::string Row(const BenchCase& benchCase, const CaseResult& result) {
  const bool aggregate = benchCase.Aggregate;
  auto shown = [aggregate](const Spread& rate) {
    return aggregate ? Figure("%.0f /s", rate.Median) : Figure("%.1f us", 1e6 / rate.Median);
  };
  return std::string("| ") + benchCase.Name + " | " +
         (aggregate ? "exchanges per second" : "time per exchange") + " | " + shown(result.Bare) +
         " | " + shown(result.Pollhost) + " | " + Figure("%.3f", result.Ratio.Median) + " | " +
         Figure("%.3f", result.Ratio.Low) + "-" + Figure("%.3f", result.Ratio.High) + " | " +
         Figure("%.1f", 1e6 * result.BareProcessor.Median) + " / " +
         Figure("%.1f us", 1e6 * result.PollhostProcessor.Median) + " | " +
         Figure("%.2f", result.ProcessorRatio.Median) + " | " +
         Figure("%.2f", result.ProcessorRatio.Low) + "-" +
         Figure("%.2f", result.ProcessorRatio.High) + " |";
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  options.Pollhost = BesideThisProgram("pollhost");
  CLI::App app{
      "pollhost beside a bare write/read loop with the 1 ms pause, over pseudo-terminals "
      "(and loopback TCP) answered at once; paired runs, the median ratio and its range per "
      "case"};
  app.add_option("--pairs", options.Pairs, "paired runs per case")
      ->check(CLI::PositiveNumber)
      ->capture_default_str();
  app.add_option("--seconds", options.Seconds, "about how long one run lasts")
      ->check(CLI::PositiveNumber)
      ->capture_default_str();
  app.add_option("--pollhost", options.Pollhost,
                 "the pollhost to run (default: beside this program)");
  app.add_flag("--json", options.Json, "pollhost writes JSON lines instead of its readable output");
  app.add_option("--only", options.Only, "run only the cases whose name contains this text");
  CLI11_PARSE(app, argc, argv);

  try {
    std::cout << "pollhost beside the bare loop, " << options.Pairs << " paired runs of about "
              << options.Seconds
              << " s per case; pollhost output: " << (options.Json ? "JSON lines" : "readable")
              << ", to /dev/null\n\n"
              << "| case | compared | bare loop | pollhost | pollhost / bare loop, median | range "
                 "| CPU per exchange, bare loop / pollhost | CPU, pollhost / bare loop, median "
                 "| range |\n"
              << "|---|---|---|---|---|---|---|---|---|\n"
              << std::flush;
    int mostPorts = 0;
    for (const BenchCase& benchCase : Cases) {
      if (std::string(benchCase.Name).find(options.Only) == std::string::npos) continue;
      mostPorts = std::max(mostPorts, benchCase.Ports);
    }
    EnsureOpenFileLimit(DescriptorsFor(mostPorts));
    MakeThreadStacksSmall();
    for (const BenchCase& benchCase : Cases) {
      if (std::string(benchCase.Name).find(options.Only) == std::string::npos) continue;
      std::cout << Row(benchCase, RunCase(benchCase, options)) << "\n" << std::flush;
    }
  } catch (const std::exception& failure) {
    std::cerr << "pty-side-by-side: " << failure.what() << "\n";
    return 1;
  }
  return 0;
}
