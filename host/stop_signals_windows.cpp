#include <windows.h>

#include <atomic>
#include <cstdio>

#include "host/outputs/terminal_writer.h"
#include "host/stop_signals.h"

namespace {

// Exit status of a run ended by a second Ctrl-C, as a shell reports a SIGINT.
constexpr int InterruptedExitStatus = 130;

const char StoppingNotice[] = "pollhost: stopping after this cycle (Ctrl-C again stops at once)\n";

// The run the console's events stop, while a StopSignals lives; the handler runs on a
// thread that the system starts for each event.
std::atomic<RunControl*> stoppableRun{nullptr};
std::atomic<bool> stopping{false};

BOOL WINAPI OnConsoleEvent(DWORD event) {
  RunControl* control = stoppableRun.load();
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      if (stopping.exchange(true)) {
        RestoreScreenAtOnce();
        // At once, whatever the other threads hold (as the POSIX exit_group).
        TerminateProcess(GetCurrentProcess(), InterruptedExitStatus);
      }
      std::fputs(StoppingNotice, stderr);
      if (control != nullptr) control->RequestStop();
      return TRUE;
    case CTRL_CLOSE_EVENT:
      // The process ends when this returns: wait (the system allows a few seconds) until
      // the run has finished its cycle, shut the module down and closed its outputs.
      stopping.store(true);
      if (control != nullptr) control->RequestStop();
      while (stoppableRun.load() != nullptr) Sleep(20);
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace

StopSignals::StopSignals(RunControl& control, HangUp) {
  stoppableRun.store(&control);
  if (!SetConsoleCtrlHandler(&OnConsoleEvent, TRUE)) {
    throw HostFailure::HostFault("cannot watch for Ctrl-C: the console refused the handler");
  }
}

// A Windows console's second Ctrl-C is always a person's: no bound is kept there.
void StopSignals::SetBound(int) {}

StopSignals::~StopSignals() {
  SetConsoleCtrlHandler(&OnConsoleEvent, FALSE);
  stoppableRun.store(nullptr);
}
