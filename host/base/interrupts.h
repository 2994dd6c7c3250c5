// Ctrl-C during a polling run. The first one asks the run to stop after its current cycle
// (RunControl::RequestStop), so that the module is shut down and every output finished; a
// second one ends pollhost at once with exit status 130, as a shell reports a SIGINT.
//
// POSIX: SIGINT, and SIGTERM alike. Windows: the console's Ctrl-C and Ctrl-Break alike;
// closing the console window stops the run as well, and the system, which ends the
// process once the handler returns, is held off until the run has ended.
#pragma once

class RunControl;

// From now on interrupts reach `control`, which must live until ReleaseInterrupts. The
// second interrupt calls `lastWords` (when given) before it ends the process; on POSIX it
// runs in a signal handler, so it must be async-signal-safe.
void CatchInterrupts(RunControl* control, void (*lastWords)() = nullptr);

// The run has ended: interrupts reach it no more (a second one still ends the process).
void ReleaseInterrupts();
