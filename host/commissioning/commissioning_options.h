// The command lines of scan, read, write, send, checksum and ports: the commands a person
// commissioning a line starts with, before any channel table exists (which devices
// answer, what one channel reads, one parameter set, what the line answers one frame,
// what a frame's checksum is, which serial ports there are). Each command's options are
// filled into its plain record by one function here; the work is done by the functions
// that take the record (scan_command.h, read_command.h, write_command.h, send_command.h,
// serial_port_list.h). What the commands on a line share, one port and how it is talked
// to, is one record of its own.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "host/ports/port_factory.h"
#include "host/ports/port_stack.h"

namespace CLI {
class App;
}

// A scan asks mostly device numbers that are silent, each costing the whole time-out, so
// its default is short; an instrument on a serial line answers within a few
// milliseconds.
constexpr int ScanTimeoutMilliseconds = 100;
// Read and write take the time-out of a polling run.
constexpr int OneShotTimeoutMilliseconds = 1000;

// The one port a command talks on, and how what it does is shown. Replies are matched to
// their frames as in a polling run; settling after a time-out is a polling run's for
// read and write, and none for a scan (see scan_command.h).
struct LineOptions {
  PortArgument Port;  // --port, required; --flow goes into it
  bool PortGiven = false;
  PortWrapping Wrapping;  // settling: the command's default; --trace
  int TimeoutMilliseconds = OneShotTimeoutMilliseconds;
  bool Json = false;       // also when given before the command's name
  bool Utc = false;        // also when given before the command's name
  std::string TraceGiven;  // --trace[=text|hex] as given, read into Wrapping.Trace
};

struct ScanOptions {
  LineOptions Line;
  std::vector<int> Devices;  // --devices: ascending, each once, 0 to 255
  int Retries = 1;           // --retries: more tries for a device that gave no value
};

struct ReadOptions {
  LineOptions Line;
  int Device = 0;
  std::vector<int> Channels;  // in the order given
  bool Parameters = false;    // --parameter: code 300, else 500
};

struct WriteOptions {
  LineOptions Line;
  int Device = 0;
  int Channel = 0;
  std::string Value;  // UTF-8, as given
  bool ReadBack = true;
  bool CheckValue = true;  // false: --no-value-check
};

// A frame sent on its own, without the module (send_command.h).
struct SendOptions {
  LineOptions Line;
  std::string Frame;  // as typed
  bool AsIs = false;  // --as-is: escapes read, nothing added
};

// Each adds its subcommand to `app` and fills `options` while `app` parses. `Finish...`
// checks what CLI11 cannot (a --port given, the positional arguments) once the
// subcommand was parsed: HostFailure (BadUse) naming the fault.
CLI::App* AddScanCommand(CLI::App& app, ScanOptions& options);
CLI::App* AddReadCommand(CLI::App& app, ReadOptions& options);
CLI::App* AddWriteCommand(CLI::App& app, WriteOptions& options);
CLI::App* AddSendCommand(CLI::App& app, SendOptions& options);
// checksum TEXT, into `text`; ports, which takes nothing.
CLI::App* AddChecksumCommand(CLI::App& app, std::string& text);
CLI::App* AddPortsCommand(CLI::App& app);
void FinishScanOptions(ScanOptions& options);
void FinishReadOptions(const CLI::App& read, ReadOptions& options);
void FinishWriteOptions(const CLI::App& write, WriteOptions& options);
void FinishSendOptions(const CLI::App& send, SendOptions& options);
void FinishChecksumOptions(const CLI::App& checksum);

// Device numbers from a list of numbers and ranges, comma-separated ("0-255",
// "1-3,7,200-255"), each 0 to 255: ascending, each once. HostFailure (BadUse) saying
// what is wrong.
std::vector<int> ParseDeviceList(const std::string& text);
