// pollhost's config file (--config FILE, check-config FILE): TOML, read with toml++.
//
// Every key stands for one command-line option and is read by that option's own reader:
// a key's value is turned into the option's argument text (integers in decimal, true
// for a flag given, false for one left out; readback = true as "on") and handed to the
// command line, so that what a key means, its range and its message live in one place.
// A new option is one entry in the key table of config_file.cpp (reopen = false is
// --reopen off).
//
//     module = "/usr/lib/i386-linux-gnu/asciidrv/libasciidrv.so"
//     cycles = 0                      # and interval, timeout, settle, reply_match, flow, reopen,
//                                     # readback, strict, no_value_check, force
//     [ports.1]
//     target = "/dev/ttyUSB0@9600,8N1"   # or "sim"
//     timeout = 500                      # and settle, reply_match, flow: this port's
//     [channels]
//     file = "hall2.csv"              # relative to the config file's directory
//     [[channels.row]]                # or rows inline, the table's columns as keys
//     port = 1
//     key = 1
//     ...
//     [outputs.terminal]   form = "readable" | "json" | "csv" | "live", utc = false
//     [outputs.csv]        file = "..."          (and archive, database: file)
//     [outputs.trace]      form = "text" | "hex", file = "..."
//     [outputs.mqtt]       url, retain, queue, wait, cafile, allow_plain_password
//
// An unknown key, a value of the wrong type and a value its option refuses are bad use:
// HostFailure (BadUse) "FILE:LINE: KEY: reason". Inline rows are checked by the channel
// table's own parser, their messages naming the config file and the row's line.
#pragma once

#include <string>
#include <vector>

// One key, as the command-line arguments that mean the same.
struct ConfigSetting {
  std::string Key;  // its dotted name, "outputs.csv.file", for messages
  int Line = 0;     // where it is in the file
  std::vector<std::string> Arguments;
  // A key of [ports.ID] other than target: the ID. The option it names is then that
  // port's alone (port_argument.h), its value read by the option all the same.
  std::string Port;
};

struct ConfigFile {
  std::string Path;
  std::vector<ConfigSetting> Settings;  // in the file's order
  // The rows of [[channels.row]] as channel-table text, each row on its own line of the
  // config file (the lines between are empty), so that the table's messages point into
  // the config file. Empty: no inline rows.
  std::string InlineChannels;
};

// Parses config text; `path` names it in messages and is the directory a relative
// channels.file is taken from. HostFailure (BadUse) as above.
ConfigFile ParseConfigText(const std::string& text, const std::string& path);
// Reads and parses a config file; a file that cannot be read is bad use too.
ConfigFile ReadConfigFile(const std::string& path);
