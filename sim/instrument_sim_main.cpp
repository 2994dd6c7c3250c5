// instrument-sim: simulated instruments on a pseudo-terminal or a serial line (see
// `instrument-sim --help`).
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "common/program_identity.h"
#include "common/terminal_text.h"
#include "sim/frame_server.h"
#include "sim/instrument_bank.h"
#include "sim/serial_line.h"
#include "sim/sim_options.h"
#include "sim/tcp_listener.h"

namespace {

constexpr int BadUseExitStatus = 2;
constexpr int FailureExitStatus = 1;

// Readable once SIGINT or SIGTERM is pending; the signal stays pending, so every later
// look at it sees the stop as well.
int stopDescriptor = -1;

// The stop signals are blocked and read through a signalfd rather than caught by a
// handler: a blocked signal waits in the kernel until the simulator looks, so none can be
// lost between a check and the poll that follows it, whatever runs around the handler.
bool WatchStopSignals() {
  sigset_t stops;
  sigemptyset(&stops);
  sigaddset(&stops, SIGINT);
  sigaddset(&stops, SIGTERM);
  // A shell starts a background job with SIGINT ignored, and that job must stop on it all
  // the same: a signal left ignored may be thrown away even while it is blocked.
  signal(SIGINT, SIG_DFL);
  signal(SIGTERM, SIG_DFL);
  if (sigprocmask(SIG_BLOCK, &stops, nullptr) != 0) return false;
  stopDescriptor = signalfd(-1, &stops, SFD_NONBLOCK | SFD_CLOEXEC);
  if (stopDescriptor < 0) return false;
  // Reading a terminal from a background job must fail (EIO) rather than stop the process.
  signal(SIGTTIN, SIG_IGN);
  signal(SIGPIPE, SIG_IGN);
  return true;
}

// Whether a stop signal has come (it is left pending).
bool StopRequested() {
  pollfd stop{stopDescriptor, POLLIN, 0};
  return poll(&stop, 1, 0) == 1;
}

// Standard input is watched for its end only when it is a pipe, a socket or a terminal:
// started with input from /dev/null or a file, the simulator serves until it is stopped.
int WatchedInput() {
  struct stat status;
  if (fstat(STDIN_FILENO, &status) != 0) return -1;
  if (S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode) || isatty(STDIN_FILENO)) {
    return STDIN_FILENO;
  }
  return -1;
}

// Points the symbolic link `path` at `target`, replacing a link that is there (an
// earlier simulator's) in one step, so that a host reopening it never finds it missing
// or half made. Anything else at `path` is left alone and refused.
bool PlaceLink(const std::string& path, const std::string& target, std::string* error) {
  struct stat existing;
  if (lstat(path.c_str(), &existing) == 0 && !S_ISLNK(existing.st_mode)) {
    *error = "--link " + path + ": exists and is not a symbolic link";
    return false;
  }
  const std::string made = path + ".new." + std::to_string(getpid());
  unlink(made.c_str());
  if (symlink(target.c_str(), made.c_str()) != 0 || rename(made.c_str(), path.c_str()) != 0) {
    *error = "--link " + path + ": " + std::strerror(errno);
    unlink(made.c_str());
    return false;
  }
  return true;
}

// Removes the link at the end, unless another simulator has taken it over since.
void RemoveLink(const std::string& path, const std::string& target) {
  char pointed[4096];
  const ssize_t length = readlink(path.c_str(), pointed, sizeof pointed - 1);
  if (length < 0 || std::string(pointed, static_cast<size_t>(length)) != target) return;
  unlink(path.c_str());
}

// Every message goes to the terminal through TerminalSafeText: it may quote the config,
// an argument or a path, and none of them may steer the terminal.
void ReportError(const std::string& error) {
  std::fprintf(stderr, "instrument-sim: %s\n", TerminalSafeText(error).c_str());
}

int BadUse(const std::string& reason) {
  ReportError(reason);
  std::fprintf(stderr, "%s\n", TryHelpLine("instrument-sim").c_str());
  return BadUseExitStatus;
}

int Serve(int argc, char** argv) {
  sim::SimOptions options;
  std::string error;
  if (!sim::ParseSimOptions(argc - 1, argv + 1, &options, &error)) return BadUse(error);
  if (options.ShowHelp) {
    std::fputs(sim::HelpText().c_str(), stdout);
    return 0;
  }
  if (options.ShowVersion) {
    std::printf("instrument-sim %s\n", ProjectVersion);
    return 0;
  }

  // Before the config is read, so that a stop ends the wait for a FIFO's writer.
  if (!WatchStopSignals()) {
    std::perror("instrument-sim: cannot set up signal handling");
    return FailureExitStatus;
  }
  InstrumentBank bank;
  if (!options.ConfigPath.empty() && !bank.LoadConfig(options.ConfigPath, &error, stopDescriptor)) {
    ReportError(error);
    return StopRequested() ? FailureExitStatus : BadUseExitStatus;
  }
  bank.SetStatic(options.IsStatic);
  bank.SetFaults(options.Faults, options.Seed);

  sim::ServeFds fds;
  fds.Stop = stopDescriptor;
  fds.Input = WatchedInput();
  if (!options.TcpAddress.empty()) {
    sim::TcpListener listener;
    if (!sim::ListenTcp(options.TcpAddress, &listener, &error)) {
      ReportError(error);
      return FailureExitStatus;
    }
    std::printf("serving on %s\n", listener.Name.c_str());
    std::fflush(stdout);
    const bool served = sim::ServeTcp(listener, fds, &bank, &error);
    sim::CloseListener(&listener);
    if (!served) {
      ReportError(error);
      return FailureExitStatus;
    }
    return 0;
  }
  sim::ServedLine line;
  const bool opened = options.ServePty
                          ? sim::OpenPseudoTerminal(&line, &error)
                          : sim::OpenSerialDevice(options.DevicePath, options.Baud, &line, &error);
  if (!opened) {
    ReportError(error);
    return FailureExitStatus;
  }
  if (!options.LinkPath.empty() && !PlaceLink(options.LinkPath, line.Name, &error)) {
    ReportError(error);
    sim::CloseLine(&line);
    return FailureExitStatus;
  }
  if (options.ServePty) {
    std::printf("serving on %s\n", line.Name.c_str());
  } else {
    std::printf("serving on %s at %d baud\n", line.Name.c_str(), options.Baud);
  }
  std::fflush(stdout);

  fds.Line = line.Fd;
  const bool served = sim::ServeLine(fds, line.Name, &bank, &error);
  if (!options.LinkPath.empty()) RemoveLink(options.LinkPath, line.Name);
  sim::CloseLine(&line);
  if (!served) {
    ReportError(error);
    return FailureExitStatus;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return Serve(argc, argv);
  } catch (const std::bad_alloc&) {
    // Input is bounded so that this does not happen; should memory run out anyway, the
    // simulator says so instead of aborting.
    std::fputs("instrument-sim: out of memory\n", stderr);
    return FailureExitStatus;
  }
}
