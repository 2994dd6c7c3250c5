// pollhost's command line: the options record and its one reader, on CLI11 with the
// conventions both programs share (common/command_line_conventions.h). It is the
// program's front door, with main.cpp: the one place besides main that knows both the
// polling run and the commissioning commands. What the options mean for a run is
// decided in run.h, not here.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "host/commissioning/commissioning_options.h"
#include "host/run_options.h"

// The commands that talk to one line without a channel table, and those that help a
// person choose and check what goes on one (checksum, ports).
enum class OneShotCommand { None, Scan, Read, Write, Send, Checksum, Ports };

// A polling run's options (run_options.h), with those of the other commands.
struct HostOptions : RunOptions {
  bool Help = false;
  std::string HelpCommand;  // whose help: "" (pollhost's), or a command's name ("scan", ...)
  bool Version = false;
  bool Dump = false;         // pollhost dump FILE
  bool CheckConfig = false;  // pollhost check-config FILE: ConfigFile
  bool Serve = false;        // pollhost serve --db FILE: the web page over stored runs
  std::string ServeDatabase;
  std::string DumpFile;
  OneShotCommand OneShot = OneShotCommand::None;
  ScanOptions Scan;
  ReadOptions Read;
  WriteOptions Write;
  SendOptions Send;
  std::string ChecksumText;  // pollhost checksum TEXT
};

// Parses the arguments after the program name. With --config FILE the file's keys are
// read first (host/config/config_file.h), each through its option, and the options on
// the command line override them (a --port its port's target, --channels the config's
// table). HostFailure (BadUse) with a one-line reason on bad use, "FILE:LINE: KEY: ..."
// for a key.
HostOptions ParseCommandLine(const std::vector<std::string>& arguments);

// `pollhost --help` (`command` empty): the synopsis, every option, the channel table's
// columns, the channel-number digits, the read-back default and the exit statuses;
// `pollhost dump --help` and the others (`command` "dump", "serve", "scan", "read",
// "write", "send", "checksum", "ports"): that command's synopsis, options and exit
// statuses.
std::string HelpText(const std::string& command = "");
