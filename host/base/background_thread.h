// Threads that work behind the ports: the fan-out's writer, the database's writer, the
// MQTT publisher. They take no signals (Ctrl-C and the rest belong to the main thread,
// and a write to a connection the peer closed fails with EPIPE instead of raising
// SIGPIPE), and they may run in the idle scheduling class.
#pragma once

#include <functional>
#include <string>
#include <thread>

// Runs `body` on a new thread that takes no signals (POSIX; on Windows a plain thread).
// HostFailure (HostFault) "WHAT: cannot start its thread: ..." when it cannot be started.
std::thread StartBackgroundThread(std::function<void()> body, const std::string& what);

// Schedules the calling thread (Linux; elsewhere nothing changes). As an idle-class thread
// it gives way at once to a port thread that wakes on its processor, so its work fills
// the time the ports spend waiting and never lengthens an exchange. A machine busy to
// its last core would starve it, though: a thread that has fallen `behind` runs as an
// ordinary thread until it has caught up.
void ScheduleBehindThePorts(bool behind);
// The same for `thread`, from another thread: a port thread that finds a queue filling
// raises the thread that should take it, which the idle class may not let run to do so
// itself.
void ScheduleBehindThePorts(std::thread& thread, bool behind);
