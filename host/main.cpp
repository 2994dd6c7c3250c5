// pollhost: the reference host. Loads the module, lends it the host services, and polls
// the channels of a channel table on serial ports or simulated instruments.
//
// One way to fail. Every function of the host that cannot do its job throws a
// HostFailure (host/base/host_failure.h), which carries the message a person reads and
// the exit status it earns; nothing returns an error flag or an error string. main is
// the one place that catches it: it prints "pollhost: <message>" on standard error (its
// control characters escaped, common/terminal_text.h), adds
// "try 'pollhost --help'" for bad use ("try 'pollhost scan --help'" for a subcommand's),
// and exits with the failure's status. Where an exception
// must not fly (inside the services the module calls, on the port threads) the failure
// is recorded in the run's RunControl and thrown again on the main thread after the run.
//
// Exit status: 0 for a run that went through (failures the module reported are part of
// its output), 1 for the host's own faults (module not loadable, port not openable, a
// port that fails, an archive or output that cannot be written), 2 for bad use
// (arguments, table), 3 for requests the module reported as failed under --strict or in
// a one-shot read or write, 128 + N for a run that a second stopping signal N ended (130
// for a second Ctrl-C; see stop_signals.h).
//
// Standard streams closed at start are opened on /dev/null before anything else, so that
// no line, module or archive is opened in their place; every other descriptor is
// close-on-exec (close_on_exec.h), those it inherited too.
//
// The rooms of the host: host/ (this core: command line, channel table, building a run
// and running it, the poll loop, the archive dump), host/module/ (loading the module,
// the services lent to it, what it delivers), host/ports/ (the backends behind the
// ports), host/outputs/ (where events go), host/base/ (what all of them share), and
// host/testing/ (test support). The core uses the other rooms; none of them uses it.
#include <signal.h>

#include <cstdio>
#include <iostream>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "common/program_identity.h"
#include "common/terminal_text.h"
#include "host/archive_dump.h"
#include "host/base/host_failure.h"
#include "host/base/journal_stream.h"
#if !defined(_WIN32)
#include "host/base/close_on_exec.h"
#endif
#include "host/base/standard_streams.h"
#include "host/command_line.h"
#include "host/commissioning/frame_text.h"
#include "host/commissioning/read_command.h"
#include "host/commissioning/scan_command.h"
#include "host/commissioning/send_command.h"
#include "host/commissioning/serial_port_list.h"
#include "host/commissioning/write_command.h"
#include "host/module/module_loader.h"
#include "host/outputs/host_console.h"
#include "host/outputs/terminal_writer.h"
#include "host/run.h"

namespace {

// Runs a subcommand's work; bad use found there (an archive that cannot be opened, a
// VALUE its channel cannot carry) points to that command's help.
template <class Work>
void InCommand(const char* command, Work work) {
  try {
    work();
  } catch (const HostFailure& failure) {
    if (failure.Status() != ExitStatus::BadUse) throw;
    throw failure.WithHelpCommand(command);
  }
}

void RunCommand(const std::vector<std::string>& arguments) {
  HostOptions options = ParseCommandLine(arguments);
  if (options.Help) {
    WriteAndFlush(std::cout, HelpText(options.HelpCommand));
  } else if (options.Version) {
    WriteAndFlush(std::cout, std::string("pollhost ") + ProjectVersion + "\n");
    std::unique_ptr<LoadedModule> module = LoadModule(options.ModulePath);
    WriteAndFlush(std::cout, "module " + TerminalSafeText(module->Path()) + ", version " +
                                 ModuleVersionText(module->Exports()) + "\n");
  } else if (options.CheckConfig) {
    const CheckedTable table = LoadCheckedTable(options);
    std::string ports;
    for (const PortArgument& port : options.Ports)
      ports += " " + std::to_string(port.Id) + "=" + PortTargetText(port);
    WriteAndFlush(std::cout, "pollhost: " + options.ConfigFile +
                                 " is valid: " + std::to_string(table.Rows.size()) +
                                 " channels from " + table.Name + ", ports" + ports + "\n");
  } else if (options.Dump) {
    // Loaded first and kept while dumping: the archive's classes are found in it by name.
    std::unique_ptr<LoadedModule> module = LoadModule(options.ModulePath);
    InCommand("dump", [&] {
      DumpArchive(options.DumpFile, options.Json, options.Utc ? ShownZone::Utc : ShownZone::Local,
                  std::cout);
    });
  } else if (options.Serve) {
    RunServe(options, options.ServeDatabase);
  } else if (options.OneShot == OneShotCommand::Scan) {
    InCommand("scan", [&] { RunScan(options.ModulePath, options.Scan); });
  } else if (options.OneShot == OneShotCommand::Read) {
    InCommand("read", [&] { RunRead(options.ModulePath, options.Read); });
  } else if (options.OneShot == OneShotCommand::Write) {
    InCommand("write", [&] { RunWrite(options.ModulePath, options.Write); });
  } else if (options.OneShot == OneShotCommand::Send) {
    InCommand("send", [&] { RunSend(options.Send); });
  } else if (options.OneShot == OneShotCommand::Checksum) {
    WriteAndFlush(std::cout, ChecksumDigits(options.ChecksumText) + "\n");
  } else if (options.OneShot == OneShotCommand::Ports) {
    RunPorts();
  } else {
    std::unique_ptr<Run> run = BuildRun(std::move(options));
    // A reload reads the same arguments again: the config file and the table anew, the
    // command line's options over them as at the start.
    run->RereadOptions = [arguments]() -> RunOptions { return ParseCommandLine(arguments); };
    RunPolling(*run);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (!OpenClosedStandardStreams()) {
    std::perror("pollhost: cannot open /dev/null for a closed standard stream");
    return static_cast<int>(ExitStatus::HostFault);
  }
  HostConsole console;
#if !defined(_WIN32)
  // What pollhost inherited beside its standard streams it does not pass on either.
  MarkDescriptorsCloseOnExec();
  // A file that reaches the size limit (ulimit -f) fails its write, which the output
  // reports as a host fault, instead of killing the host before it can say why.
  signal(SIGXFSZ, SIG_IGN);
#endif
  try {
    RunCommand(std::vector<std::string>(argv + 1, argv + argc));
    return static_cast<int>(ExitStatus::Success);
  } catch (const HostFailure& failure) {
    // The message may quote a table, an argument or a path: it reaches the terminal
    // escaped, so that none of them can steer it.
    std::cerr << JournalPrefix(LinePriority::Error)
              << "pollhost: " << TerminalSafeText(failure.what()) << "\n";
    if (failure.Status() == ExitStatus::BadUse) {
      const std::string program = failure.HelpCommand().empty()
                                      ? std::string("pollhost")
                                      : "pollhost " + failure.HelpCommand();
      std::cerr << JournalPrefix(LinePriority::Error) << TryHelpLine(program) << "\n";
    }
    return static_cast<int>(failure.Status());
  } catch (const std::bad_alloc&) {
    // Input is bounded so that this does not happen; should memory run out anyway, the
    // host says so and ends as a host fault instead of aborting.
    std::cerr << JournalPrefix(LinePriority::Error) << "pollhost: out of memory\n";
    return static_cast<int>(ExitStatus::HostFault);
  }
}
