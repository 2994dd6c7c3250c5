#include "host/stop_signals.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/signalfd.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "common/deadline.h"
#include "host/outputs/terminal_writer.h"
#include "host/ports/serial_port.h"

namespace {

constexpr int StoppingSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int EndingSignals[] = {SIGQUIT, SIGPIPE};

const char StoppingNotice[] = "pollhost: stopping after this cycle (Ctrl-C again stops at once)\n";

// A stop signal this long after the first is asked for again, not the first one sent twice.
constexpr std::chrono::milliseconds SecondStopAfter{1000};

// What pollhost gives back before it ends at once: the serial lines' settings and the
// terminal's screen (the live view's). Async-signal-safe.
void GiveBackLinesAndScreen() {
  SerialPort::RestoreEveryLine();
  RestoreScreenAtOnce();
}

extern "C" void OnEndingSignal(int signal) {
  GiveBackLinesAndScreen();
  ::signal(signal, SIG_DFL);
  raise(signal);  // delivered when this handler returns, with its usual action
}

void Handle(int signal, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  sigaction(signal, &action, nullptr);
}

// The process ends here, whatever its other threads hold, after the serial lines (and
// the screen) are given back. Straight to the system: a sanitizer's _exit would first
// flush standard output, whose lock the thread stuck writing to it holds.
[[noreturn]] void EndAtOnce(int signal) {
  GiveBackLinesAndScreen();
  syscall(SYS_exit_group, 128 + signal);
  _exit(128 + signal);  // not reached
}

[[noreturn]] void CannotWatch(const char* what) {
  throw HostFailure::HostFault(std::string("cannot watch for Ctrl-C: ") + what + ": " +
                               std::strerror(errno));
}

}  // namespace

StopSignals::StopSignals(RunControl& control, HangUp hangUp) : control_(control), hangUp_(hangUp) {
  sigset_t stopping;
  sigemptyset(&stopping);
  for (int signal : StoppingSignals) sigaddset(&stopping, signal);
  // Blocked here, before the run starts its threads, so that every thread inherits it.
  if (pthread_sigmask(SIG_BLOCK, &stopping, &previousMask_) != 0) CannotWatch("sigmask");
  signals_ = signalfd(-1, &stopping, SFD_CLOEXEC);
  if (signals_ < 0 || pipe2(quit_, O_CLOEXEC) != 0) {
    int saved = errno;
    if (signals_ >= 0) close(signals_);
    pthread_sigmask(SIG_SETMASK, &previousMask_, nullptr);
    errno = saved;
    CannotWatch("signalfd");
  }
  for (int signal : EndingSignals) Handle(signal, &OnEndingSignal);
  watcher_ = std::thread([this] { Watch(); });
}

StopSignals::~StopSignals() {
  (void)!write(quit_[1], "", 1);
  watcher_.join();
  for (int signal : EndingSignals) Handle(signal, SIG_DFL);
  close(signals_);
  close(quit_[0]);
  close(quit_[1]);
  pthread_sigmask(SIG_SETMASK, &previousMask_, nullptr);
}

void StopSignals::Watch() {
  bool stopping = false;
  int firstSignal = 0;
  DeadlineClock::time_point stoppedAt{};
  while (true) {
    pollfd ready[2] = {{signals_, POLLIN, 0}, {quit_[0], POLLIN, 0}};
    // While stopping, the run has until the bound to end by itself.
    const int wait =
        stopping
            ? MillisecondsLeft(stoppedAt + std::chrono::milliseconds(boundMilliseconds_.load()))
            : -1;
    const int polled = poll(ready, 2, wait);
    if (polled < 0) continue;  // EINTR
    if (ready[1].revents != 0) return;
    if (polled == 0) {
      const std::string late = "pollhost: the run did not end within " +
                               std::to_string(boundMilliseconds_.load() / 1000) +
                               " s of the stop: ending at once\n";
      (void)!write(STDERR_FILENO, late.data(), late.size());
      EndAtOnce(firstSignal);
    }
    signalfd_siginfo received;
    if (read(signals_, &received, sizeof received) != sizeof received) continue;
    const int signal = static_cast<int>(received.ssi_signo);
    if (signal == SIGHUP && hangUp_ == HangUp::Reloads) {
      // A stopping run has nothing left to reload.
      if (!stopping) control_.RequestReload();
      continue;
    }
    if (stopping) {
      // A person's second Ctrl-C (the terminal sends it: SI_KERNEL), or a stop asked for
      // again a while later, ends the run at once; the same stop sent twice at once (to
      // the process and then to its group, as GNU timeout and systemd do) does not.
      const bool typed = signal == SIGINT && received.ssi_code == SI_KERNEL;
      if (typed || DeadlineClock::now() - stoppedAt > SecondStopAfter) EndAtOnce(signal);
      continue;
    }
    stopping = true;
    firstSignal = signal;
    stoppedAt = DeadlineClock::now();
    if (signal == SIGINT) (void)!write(STDERR_FILENO, StoppingNotice, sizeof StoppingNotice - 1);
    control_.RequestStop();
  }
}

void StopSignals::SetBound(int milliseconds) { boundMilliseconds_ = milliseconds; }
