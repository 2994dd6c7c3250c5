#include "host/stop_signals.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/signalfd.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "host/outputs/terminal_writer.h"
#include "host/ports/serial_port.h"

namespace {

constexpr int StoppingSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int EndingSignals[] = {SIGQUIT, SIGPIPE};

const char StoppingNotice[] = "pollhost: stopping after this cycle (Ctrl-C again stops at once)\n";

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

[[noreturn]] void CannotWatch(const char* what) {
  throw HostFailure::HostFault(std::string("cannot watch for Ctrl-C: ") + what + ": " +
                               std::strerror(errno));
}

}  // namespace

StopSignals::StopSignals(RunControl& control) : control_(control) {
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
  while (true) {
    pollfd ready[2] = {{signals_, POLLIN, 0}, {quit_[0], POLLIN, 0}};
    if (poll(ready, 2, -1) < 0) continue;  // EINTR
    if (ready[1].revents != 0) return;
    signalfd_siginfo received;
    if (read(signals_, &received, sizeof received) != sizeof received) continue;
    const int signal = static_cast<int>(received.ssi_signo);
    if (stopping) {
      GiveBackLinesAndScreen();
      // The process ends here, whatever its other threads hold. Straight to the system:
      // a sanitizer's _exit would first flush standard output, whose lock the thread
      // stuck writing to it holds.
      syscall(SYS_exit_group, 128 + signal);
    }
    stopping = true;
    if (signal == SIGINT) (void)!write(STDERR_FILENO, StoppingNotice, sizeof StoppingNotice - 1);
    control_.RequestStop();
  }
}
