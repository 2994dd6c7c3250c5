// Reloading a running run (SIGHUP): its options read again as they were given, the
// config file and the channel table anew, and what may change without a restart put in
// force between cycles, while the ports poll on.
//
// What a reload may change:
// - the channel table (channels added, dropped, rows changed; a table file of another
//   name): each port polls by the new table from the start of its next cycle, so the
//   requests of a cycle are appended, served and attributed under one table, no cycle is
//   lost, and no value is put on a channel of the other table (table_switch.h). Not while
//   the database or the live view is on, which keep the run's channel table from its
//   start: there a changed table takes a restart;
// - the pause between cycles (interval), from each port's next pause;
// - the paths of the CSV file and the trace file.
// What takes a restart, refused with the key's name: the module, the ports (which ports,
// their targets and their own settings), the outputs there are (an output added or
// removed, the terminal's form, the archive and the database file, MQTT's settings), and
// every other polling option (cycles, timeout, settle, reply_match, flow, readback,
// reopen, strict, force, the trace form).
// A config or table that fails its checks is refused with its reason (FILE:LINE: ...), and
// so is one that changes what takes a restart: the run goes on as it was.
//
// Whatever becomes of the options, the output files (CSV, trace) are reopened, so that
// log rotation works: a file moved away is made anew at its path (ReopenOutputFile). The
// archive is not: it is one record of one run, whose end it marks.
//
// Every reload says on standard error what it did (what changed, or why it was refused),
// and each port says when it takes a new table. The service manager hears RELOADING=1
// (with MONOTONIC_USEC) before and READY=1 after.
#pragma once

#include <string>
#include <vector>

#include "host/channel_table.h"
#include "host/run_options.h"

struct Run;

// The first key (as the config file names it) whose value differs between the options
// in force and the reloaded ones and cannot change without a restart; "" when none.
std::string KeyThatNeedsRestart(const RunOptions& running, const RunOptions& reloaded);

// How two channel tables differ, row by row: a row is its port and key.
struct TableChanges {
  std::size_t Before = 0;
  std::size_t After = 0;
  std::size_t Added = 0;
  std::size_t Dropped = 0;
  std::size_t Changed = 0;  // same port and key, another device, code, channel, value or name
  // Rows in another order change the order of requests alone.
  bool Reordered = false;
  bool Any() const { return Added + Dropped + Changed > 0 || Reordered; }
};
TableChanges CompareTables(const std::vector<ChannelRow>& before,
                           const std::vector<ChannelRow>& after);

// Runs one reload of `run` as described above, on the thread that runs the polling.
// Throws only what is no refusal (out of memory).
void ReloadRun(Run& run);
