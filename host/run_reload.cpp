/*
 * Puts options and a channel table that were read again into force in a running run, or refuses
 * them whole. ReloadRun starts from the table now in force, reads the new state, and lets
 * KeyThatNeedsRestart and CompareTables say what differs before it replaces run.Options. A refusal
 * is a HostFailure thrown ahead of that replacement, so the run keeps its old options and table.
 * Both ways then lead through the same tail: files reopened, a table published if one was set
 * aside, messages, READY=1. The two comparisons depend on their arguments alone, so they can be
 * tested without a run.
 */
#include "host/run_reload.h"

#include <sys/stat.h>

#include <chrono>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <utility>

#include "common/quoted_input.h"
#include "host/outputs/terminal_writer.h"
#include "host/run.h"

namespace {

// What the terminal shows instead of readable lines, as [outputs.terminal] form names it.
std::string TerminalForm(const RunOptions& options) {
  // The order decides when several are set: JSON wins over CSV on standard output, which wins over
  // the live view.
  return options.Json             ? "json"
         : options.CsvFile == "-" ? "csv"
         : options.Live           ? "live"
                                  : "readable";
}

// "-" is CSV on the terminal, which TerminalForm accounts for; here only a real file counts. A
// change from one path to another therefore compares equal and needs no restart.
bool CsvFileOn(const RunOptions& options) {
  return !options.CsvFile.empty() && options.CsvFile != "-";
}

// A port as far as a restart is concerned: its target and its own settings.
bool SamePort(const PortArgument& a, const PortArgument& b) {
  // The Id is not compared, since the caller has already paired the two ports by it.
  return PortTargetText(a) == PortTargetText(b) && a.Flow == b.Flow &&
         a.ConnectTimeoutMilliseconds == b.ConnectTimeoutMilliseconds &&
         a.TimeoutMilliseconds == b.TimeoutMilliseconds &&
         a.SettleMilliseconds == b.SettleMilliseconds && a.ReplyMatching == b.ReplyMatching &&
         a.OwnFlow == b.OwnFlow;
}

// Pairs the ports by Id, so their order on the command line or in the config does not matter.
// Added and altered ports are found in the order of the reloaded list, removed ones only after
// that: with 1 and 2 running and 1 and 3 reloaded, the answer is port 3 added, not port 2 removed.
std::string PortKeyThatDiffers(const std::vector<PortArgument>& running,
                               const std::vector<PortArgument>& reloaded) {
  // Points into `running`, which has to stay unchanged until the function returns.
  std::map<int, const PortArgument*> before;
  for (const PortArgument& port : running) before[port.Id] = &port;
  std::set<int> after;
  for (const PortArgument& port : reloaded) {
    after.insert(port.Id);
    auto found = before.find(port.Id);
    if (found == before.end()) return "ports." + std::to_string(port.Id) + " (a port added)";
    if (!SamePort(*found->second, port)) return "ports." + std::to_string(port.Id);
  }
  for (const auto& [id, port] : before) {
    if (after.count(id) == 0) return "ports." + std::to_string(id) + " (a port removed)";
  }
  return "";
}

bool SameMqtt(const std::optional<MqttTarget>& a, const std::optional<MqttTarget>& b) {
  // Once this has passed, both are set or both are empty, so testing `a` alone is enough before
  // both are dereferenced.
  if (a.has_value() != b.has_value()) return false;
  if (!a) return true;
  return a->Tls == b->Tls && a->Host == b->Host && a->Port == b->Port && a->User == b->User &&
         a->Prefix == b->Prefix;
}

// One restart-bound option: the name a refusal prints, and the test that tells whether the two
// sets of options agree on it. Same gets the running options first, though each test here is
// symmetric.
struct RestartKey {
  const char* Key;
  std::function<bool(const RunOptions&, const RunOptions&)> Same;
};

// Every option that takes a restart, under the key the config file gives it.
const std::vector<RestartKey>& RestartKeys() {
  using O = const RunOptions&;
  // Built once, at the first call. The order matters to the message, because the first entry that
  // differs is the one reported: a CSV file replaced by "-" differs in both the terminal's form
  // and the CSV file, and is reported as the form, which stands earlier.
  static const std::vector<RestartKey> keys = {
      {"module", [](O a, O b) { return a.ModulePath == b.ModulePath; }},
      {"cycles", [](O a, O b) { return a.Cycles == b.Cycles; }},
      {"timeout", [](O a, O b) { return a.TimeoutMilliseconds == b.TimeoutMilliseconds; }},
      {"settle",
       [](O a, O b) { return a.Wrapping.SettleMilliseconds == b.Wrapping.SettleMilliseconds; }},
      {"reply_match", [](O a, O b) { return a.Wrapping.Matching == b.Wrapping.Matching; }},
      {"flow", [](O a, O b) { return a.Flow == b.Flow; }},
      {"readback", [](O a, O b) { return a.ReadBack == b.ReadBack; }},
      {"reopen", [](O a, O b) { return a.Reopen == b.Reopen; }},
      {"strict", [](O a, O b) { return a.Strict == b.Strict; }},
      {"force", [](O a, O b) { return a.Force == b.Force; }},
      {"outputs.terminal.form", [](O a, O b) { return TerminalForm(a) == TerminalForm(b); }},
      {"outputs.terminal.utc", [](O a, O b) { return a.Utc == b.Utc; }},
      {"outputs.csv.file (an output added or removed)",
       [](O a, O b) { return CsvFileOn(a) == CsvFileOn(b); }},
      {"outputs.archive.file", [](O a, O b) { return a.ArchiveFile == b.ArchiveFile; }},
      {"outputs.database.file", [](O a, O b) { return a.DatabaseFile == b.DatabaseFile; }},
      {"outputs.database.queue",
       [](O a, O b) { return a.DatabaseQueueLimit == b.DatabaseQueueLimit; }},
      {"outputs.database.gateway", [](O a, O b) { return a.DatabaseGateway == b.DatabaseGateway; }},
      {"outputs.trace.form", [](O a, O b) { return a.Wrapping.Trace == b.Wrapping.Trace; }},
      {"outputs.trace.file (an output added or removed)",
       [](O a, O b) { return a.TraceFile.empty() == b.TraceFile.empty(); }},
      {"outputs.mqtt.url", [](O a, O b) { return SameMqtt(a.Mqtt, b.Mqtt); }},
      {"outputs.mqtt.batch", [](O a, O b) { return a.MqttBatch == b.MqttBatch; }},
      {"outputs.mqtt.retain", [](O a, O b) { return a.MqttRetain == b.MqttRetain; }},
      {"outputs.mqtt.queue", [](O a, O b) { return a.MqttQueueLimit == b.MqttQueueLimit; }},
      {"outputs.mqtt.wait",
       [](O a, O b) { return a.MqttWaitMilliseconds == b.MqttWaitMilliseconds; }},
      {"outputs.mqtt.cafile", [](O a, O b) { return a.MqttCaFile == b.MqttCaFile; }},
      {"outputs.mqtt.allow_plain_password",
       [](O a, O b) { return a.MqttAllowPlainPassword == b.MqttAllowPlainPassword; }},
      {"outputs.web.listen",
       [](O a, O b) {
         // The has_value comparison comes first, so that b.Http is dereferenced only when a.Http
         // and b.Http are both set.
         return a.Http.has_value() == b.Http.has_value() &&
                (!a.Http || (a.Http->Host == b.Http->Host && a.Http->Port == b.Http->Port));
       }},
      {"outputs.web.cert", [](O a, O b) { return a.HttpCertFile == b.HttpCertFile; }},
      {"outputs.web.key", [](O a, O b) { return a.HttpKeyFile == b.HttpKeyFile; }},
      {"outputs.web.allow_plain_token",
       [](O a, O b) { return a.HttpAllowPlainToken == b.HttpAllowPlainToken; }},
  };
  return keys;
}

using Key = std::pair<int, int>;  // a row's port and key

// Port and Key are left out: CompareTables calls this only for rows it has matched by them.
bool SameRow(const ChannelRow& a, const ChannelRow& b) {
  return a.Device == b.Device && a.Code == b.Code && a.Channel == b.Channel && a.Write == b.Write &&
         a.Value == b.Value && a.Name == b.Name;
}

// Paths and messages may quote the config or the table: WriteDiagnosticLine escapes them.
void Say(const std::string& line, LinePriority priority) {
  WriteDiagnosticLine(std::cerr, "pollhost: " + line, priority);
}

// Only 1 takes the singular: "1 channel", but "0 channels" and "3 channels".
std::string Plural(std::size_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

// The service manager compares MONOTONIC_USEC with the system's monotonic clock, so this has to
// come from steady_clock; wall-clock time would not match it.
std::string MonotonicMicroseconds() {
  return std::to_string(std::chrono::duration_cast<std::chrono::microseconds>(
                            std::chrono::steady_clock::now().time_since_epoch())
                            .count());
}

}  // namespace

// Stops at the first difference, so a reload that changes several such options names just one of
// them. The ports come last, and both lists must already have their default filled in.
std::string KeyThatNeedsRestart(const RunOptions& running, const RunOptions& reloaded) {
  for (const RestartKey& key : RestartKeys()) {
    if (!key.Same(running, reloaded)) return key.Key;
  }
  return PortKeyThatDiffers(running.Ports, reloaded.Ports);
}

// Indexes the old rows by port and key, then walks the new ones: a row not found is added, a row
// found is kept and perhaps changed. Expects a port and key at most once in each table, since the
// index holds one row for each pair.
TableChanges CompareTables(const std::vector<ChannelRow>& before,
                           const std::vector<ChannelRow>& after) {
  TableChanges changes;
  changes.Before = before.size();
  changes.After = after.size();
  std::map<Key, const ChannelRow*> old;
  for (const ChannelRow& row : before) old[{row.Port, row.Key}] = &row;
  std::set<Key> kept;
  for (const ChannelRow& row : after) {
    auto found = old.find({row.Port, row.Key});
    if (found == old.end()) {
      ++changes.Added;
      continue;
    }
    kept.insert(found->first);
    if (!SameRow(*found->second, row)) ++changes.Changed;
  }
  // Every kept key comes from `old`, so the subtraction cannot wrap. With old rows 1/1, 1/2, 2/1
  // and new rows 1/1, 1/2, 2/2, two are kept and 3 - 2 = 1 is dropped.
  changes.Dropped = old.size() - kept.size();
  // Order is compared only when both tables hold the same keys. They are then equally long, which
  // is what lets after[i] be read for every i of `before`.
  if (changes.Added + changes.Dropped == 0) {
    for (std::size_t i = 0; i < before.size(); ++i) {
      if (before[i].Port != after[i].Port || before[i].Key != after[i].Key)
        changes.Reordered = true;
    }
  }
  return changes;
}

void ReloadRun(Run& run) {
  if (run.Service) run.Service->Send("RELOADING=1\nMONOTONIC_USEC=" + MonotonicMicroseconds());
  // An earlier reload may have replaced the table the run started with, so differences are counted
  // from the latest one, and from the plan when there is none. Holding the shared_ptr keeps `rows`
  // valid even after Publish below puts another table in its place.
  const std::shared_ptr<const PlanTable> inForce = run.Switch.Latest();
  const std::vector<ChannelRow>& rows = inForce ? inForce->Rows : run.Plan.Rows;
  const int interval = inForce ? inForce->IntervalMilliseconds : run.Plan.IntervalMilliseconds;
  FileReopening paths;  // a refused reload reopens the files where they are
  std::string tracePath;
  // Filled only when the table or the interval changes, and handed over after the files are
  // reopened. It stays empty after a refusal, so the ports then get nothing.
  std::optional<std::vector<ChannelRow>> publish;  // a table for the ports
  int publishedInterval = interval;
  std::string said;
  try {
    if (!run.RereadOptions) throw HostFailure::BadUse("this run has no options to read again");
    RunOptions reloaded = run.RereadOptions();
    // A table from a pipe or a terminal was read up to its end at the start: read again it
    // would be empty, every channel dropped.
    struct stat tableFile {};
    // stat follows symbolic links, so a link to a regular file passes. A path that stat fails on
    // passes too and is left to LoadCheckedTable.
    if (!reloaded.ChannelsFile.empty() && stat(reloaded.ChannelsFile.c_str(), &tableFile) == 0 &&
        !S_ISREG(tableFile.st_mode)) {
      throw HostFailure::BadUse(InputName(reloaded.ChannelsFile) +
                                ": not a regular file, so not read again (the table stays)");
    }
    // The table first: it also gives the ports their default, as it did at the start.
    CheckedTable table = LoadCheckedTable(reloaded, run.Control.StopDescriptor());
    // Needs the defaulted ports: an empty reloaded list against a running 1=sim would be refused
    // as "ports.1 (a port removed)".
    const std::string key = KeyThatNeedsRestart(run.Options, reloaded);
    if (!key.empty()) throw HostFailure::BadUse(key + " cannot change without a restart");
    const TableChanges changes = CompareTables(rows, table.Rows);
    // Only a changed table is refused here; a new interval alone still goes through with the
    // database or the live view on.
    if (changes.Any() && (!reloaded.DatabaseFile.empty() || reloaded.Live)) {
      throw HostFailure::BadUse(std::string("the channel table cannot change while ") +
                                (reloaded.Live ? "the live view" : "outputs.database.file") +
                                " is on (it keeps the run's table from its start): restart");
    }
    // An interval taken out of the config falls back to the default instead of keeping its old
    // value: 1000 becomes 0 with a table given, 500 with the demo table.
    const int newInterval =
        reloaded.IntervalMilliseconds.value_or(table.Demo ? DemoIntervalMilliseconds : 0);
    // Rows and interval are published together, so a new interval alone also sends the full rows.
    if (changes.Any() || newInterval != interval) {
      publish = std::move(table.Rows);
      publishedInterval = newInterval;
    }
    paths.CsvPath = reloaded.CsvFile;
    tracePath = reloaded.TraceFile;
    // The last refusal is behind this point. The next reload is compared with these options, and
    // `reloaded` is moved from, so the text below reads run.Options.
    run.Options = std::move(reloaded);

    // What was read again: the config, or the table alone.
    said = "reloaded " +
           InputName(run.Options.ConfigFile.empty() ? table.Name : run.Options.ConfigFile) + ": ";
    if (!changes.Any() && newInterval == interval) {
      said += "nothing changed (" + Plural(changes.After, "channel", "channels") + ")";
    } else {
      said += "channels " + std::to_string(changes.Before) + " -> " +
              std::to_string(changes.After) + " (" + std::to_string(changes.Added) + " added, " +
              std::to_string(changes.Dropped) + " dropped, " + std::to_string(changes.Changed) +
              " changed" + (changes.Reordered ? ", reordered" : "") + ")";
      if (newInterval != interval) {
        said +=
            ", interval " + std::to_string(interval) + " -> " + std::to_string(newInterval) + " ms";
      }
      said += "; each port from its next cycle";
    }
  } catch (const HostFailure& failure) {
    // Control goes on below instead of returning, because a refused reload still has to reopen the
    // files and send READY=1.
    Say("reload refused: " + std::string(failure.what()) + "; polling goes on as before",
        LinePriority::Warning);
  }

  std::vector<ReopenNote> notes;
  run.Outputs.ReopenFiles(paths, notes);
  if (run.Trace) run.Trace->Reopen(tracePath, notes);
  // The files first: a port's first cycle by the new table then writes into the new files
  // alone.
  if (publish) run.Switch.Publish(std::move(*publish), publishedInterval);
  // Said once the files and the table are in place; empty after a refusal, which has already had
  // its own line.
  if (!said.empty()) Say(said, LinePriority::Information);
  for (const ReopenNote& note : notes)
    Say(note.Text, note.Failed ? LinePriority::Warning : LinePriority::Information);
  if (!run.Options.ArchiveFile.empty()) {
    Say("archive " + run.Options.ArchiveFile + ": not reopened (one archive per run)",
        LinePriority::Information);
  }
  // Sent after a refusal as well: RELOADING=1 must be followed by READY=1, or the service manager
  // goes on regarding the service as reloading.
  if (run.Service) run.Service->Send("READY=1");
}
