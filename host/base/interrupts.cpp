#include "host/base/interrupts.h"

#include <atomic>

#include "host/base/run_control.h"

#if defined(_WIN32)
#include <windows.h>

#include <cstdlib>
#else
#include <signal.h>
#include <unistd.h>
#endif

namespace {

// Exit status of a run ended by a second Ctrl-C, as a shell reports a SIGINT.
constexpr int InterruptedExitStatus = 130;

// The run an interrupt may stop, and what the second one does before the end; a signal
// handler can reach only globals.
std::atomic<RunControl*> interruptibleRun{nullptr};
std::atomic<void (*)()> lastWordsBeforeExit{nullptr};

// False for the second interrupt, which must end the process (its last words said). Safe
// in a signal handler: lock-free atomics only.
bool StopTheRun() {
  static std::atomic<bool> interruptedBefore{false};
  if (interruptedBefore.exchange(true)) {
    void (*lastWords)() = lastWordsBeforeExit.load();
    if (lastWords != nullptr) lastWords();
    return false;
  }
  RunControl* control = interruptibleRun.load();
  if (control != nullptr) control->RequestStop();
  return true;
}

#if defined(_WIN32)
// Runs on a thread the system starts for the event.
BOOL WINAPI OnConsoleEvent(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      if (!StopTheRun()) std::_Exit(InterruptedExitStatus);
      return TRUE;
    case CTRL_CLOSE_EVENT:
      // The process ends when this returns: wait (the system allows a few seconds) until
      // the run has finished its cycle, shut the module down and closed its outputs.
      StopTheRun();
      while (interruptibleRun.load() != nullptr) Sleep(20);
      return TRUE;
    default:
      return FALSE;
  }
}
#else
extern "C" void OnInterrupt(int) {
  if (!StopTheRun()) _exit(InterruptedExitStatus);
}
#endif

}  // namespace

void CatchInterrupts(RunControl* control, void (*lastWords)()) {
  interruptibleRun.store(control);
  lastWordsBeforeExit.store(lastWords);
#if defined(_WIN32)
  SetConsoleCtrlHandler(&OnConsoleEvent, TRUE);
#else
  struct sigaction action {};
  action.sa_handler = &OnInterrupt;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
#endif
}

void ReleaseInterrupts() { interruptibleRun.store(nullptr); }
