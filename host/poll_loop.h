// The polling run: one thread per port, as hosts do.
//
// Each port's thread runs its cycles on its own: append the rows of its port (in table
// order), then DoRead once; after every DoRead a cycle event with its result. A DoRead
// that answers 0 found the driver busy (another port's DoRead or an AppendRead held its
// lock) and served nothing; the port's requests are still queued, so the thread calls
// DoRead again (a cycle event for each call) until it runs, for at most the busy limit,
// after a back-off that starts at microseconds (the lock is never held across an
// exchange). Then the pause between cycles. A stop request ends every port after its
// current cycle. Port threads run with a fine timer slack (Linux), so that the module's
// 1 ms pause after each exchange lasts 1 ms and not the default slack longer.
// The attribution learns where each cycle begins, and which requests a DoRead that
// raised (or never ran) left unserved.
//
// A port whose line goes away (DoRead raises LineLost) goes offline, unless reopening is
// off: the requests of that cycle left without a report are unserved for "line lost:
// REASON", and so are all requests of every cycle while it is offline; outputs see a
// port event (lost, then back). Instead of the pause between cycles an offline port waits
// a back-off (0.5 s, doubling to 10 s), then tries to reopen its line at the start of its
// next cycle; once it is open again, the port says so (back, with the time it was
// offline) and polls that cycle as usual. Other ports never wait for an offline one: each
// has its own thread. With reopening off, a lost line fails the run as any port failure.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "host/base/run_control.h"
#include "host/channel_table.h"
#include "host/module/module_loader.h"
#include "host/outputs/event_output.h"
#include "host/ports/reopenable_line.h"
#include "host/request_attribution.h"
#include "host/table_switch.h"

struct PollPlan {
  std::vector<int> Ports;
  std::vector<ChannelRow> Rows;  // every row's port is one of Ports
  int Cycles = 1;                // 0: until a stop is requested
  int IntervalMilliseconds = 0;
  int BusyLimitMilliseconds = 1000;  // how long DoRead may keep answering busy
  // Told by each port's thread that it is alive: after every cycle and, when
  // AliveEveryMilliseconds is not 0, that often during the pause (service_watch.h).
  std::function<void(int port)> Alive;
  int AliveEveryMilliseconds = 0;
  // The lines that may go offline, by port (a simulated port has none); owned by the
  // run's ports.
  std::map<int, ReopenableLine*> Lines;
  bool Reopen = true;  // false (--reopen off): a lost line fails the run
  int FirstReopenMilliseconds = 500;
  int LongestReopenMilliseconds = 10000;
  // Reloads: where newer tables come from (null: Rows and IntervalMilliseconds for the
  // whole run), what a port says when it takes one, and the reload that a request runs
  // on the thread of PollPorts (empty: requests are left alone). Reload does not throw
  // for what it refuses; anything it throws fails the run.
  const TableSwitch* Switch = nullptr;
  std::function<void(int port, int cycle, const PlanTable& table)> TableTaken;
  std::function<void()> Reload;
};

// Appends the rows of `port`, in their order, one AppendRead each.
void AppendRows(const ModuleExports& module, int port, const std::vector<ChannelRow>& rows);

// Runs the plan to its end, one thread per port. A failure on a port's thread (an
// exception out of the module, a port that fails, output that cannot be written) is
// recorded in `control` and stops every port; an exception out of DoRead or AppendRead
// is named with its port ("port 2: ..."), an output failure is every port's and is not.
void PollPorts(const ModuleExports& module, const PollPlan& plan, RequestAttribution& attribution,
               EventOutput& output, RunControl& control);
