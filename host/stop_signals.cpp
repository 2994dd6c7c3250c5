#include "host/stop_signals.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

#include "host/ports/serial_port.h"

namespace {

constexpr int StoppingSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int EndingSignals[] = {SIGQUIT, SIGPIPE};

const char StoppingNotice[] = "pollhost: stopping after this cycle (Ctrl-C again stops at once)\n";

// A signal handler reaches only globals.
std::atomic<RunControl*> stoppableRun{nullptr};
std::atomic<bool> stopAsked{false};
static_assert(std::atomic<RunControl*>::is_always_lock_free, "read by a signal handler");

extern "C" void OnStoppingSignal(int signal) {
  if (stopAsked.exchange(true)) {
    SerialPort::RestoreEveryLine();
    _exit(128 + signal);
  }
  if (signal == SIGINT) (void)!write(STDERR_FILENO, StoppingNotice, sizeof StoppingNotice - 1);
  RunControl* control = stoppableRun.load();
  if (control != nullptr) control->RequestStop();
}

extern "C" void OnEndingSignal(int signal) {
  SerialPort::RestoreEveryLine();
  ::signal(signal, SIG_DFL);
  raise(signal);  // delivered when this handler returns, with its usual action
}

void Handle(int signal, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  sigaction(signal, &action, nullptr);
}

}  // namespace

StopSignals::StopSignals(RunControl& control) {
  stopAsked.store(false);
  stoppableRun.store(&control);
  for (int signal : StoppingSignals) Handle(signal, &OnStoppingSignal);
  for (int signal : EndingSignals) Handle(signal, &OnEndingSignal);
}

StopSignals::~StopSignals() {
  for (int signal : StoppingSignals) Handle(signal, SIG_DFL);
  for (int signal : EndingSignals) Handle(signal, SIG_DFL);
  stoppableRun.store(nullptr);
}
