// The channel table: which channels pollhost asks the module for, one AppendRead per row.
//
// Format: CSV, UTF-8. The first line that is neither empty nor a comment is the header
//     port,key,device,code,channel,write,value,name
// and every later such line is one row of eight fields in that order. The header may go
// on with the optional columns scale, offset and unit, in any order, each once; a row
// then has as many fields as the header. They give a channel's engineering units: its
// values are shown as raw x scale + offset, in unit; an empty cell is scale 1, offset 0,
// no unit. scale and offset are finite decimal numbers, scale not 0. A write row's value
// is then in engineering units too, and the module is given (value - offset) / scale
// (see EngineeringToRaw). Lines that are
// empty (or blank) and lines whose first non-blank character is '#' are skipped. A field
// may be quoted ("a, b"; a doubled quote inside stands for one quote); unquoted fields
// are trimmed of surrounding blanks. A line may end in CR LF.
//
// A line holds at most 64 KiB and no NUL byte, a file at most 16 MiB (common/bounded_text.h).
// The table checks form, not meaning: port, key, device, code, channel and write are
// 32-bit decimal integers; value may be empty (reads); name is any text that GBK can
// hold. A device number of 300 or a channel number of 123 is passed on as given: judging
// such requests is the module's job.
#pragma once

#include <string>
#include <vector>

struct ChannelRow {
  int Line = 0;  // line number in the table (1-based), for messages
  int Port = 0;
  int Key = 0;
  int Device = 0;
  int Code = 0;
  int Channel = 0;
  int Write = 0;
  std::string Value;     // UTF-8, as in the table
  std::string Name;      // UTF-8, as in the table
  std::string ValueGbk;  // what goes to the module: RawValue in GBK
  std::string NameGbk;
  double Scale = 1;
  double Offset = 0;
  std::string Unit;      // UTF-8, as in the table
  std::string RawValue;  // the value the module is given: Value, converted when scaled
};

// A write value in engineering units as the module's own: (value - offset) / scale, in its
// shortest exact form. A result within a few rounding steps of an integer is that integer,
// so that 21.5 with scale 0.1 is 215 and not 214.99999999999997. Empty when `value` is no
// decimal number.
std::string EngineeringToRaw(const std::string& value, double scale, double offset);

// Parses table text. A table that is wrong is bad use: HostFailure (BadUse) naming the
// source, the line and what is wrong ("table.csv:4: device \"x1\" is not an integer"),
// the table's text quoted as common/quoted_input.h does.
std::vector<ChannelRow> ParseChannelTable(const std::string& text, const std::string& sourceName);
// Reads and parses a table file; a file that cannot be read fails the same way. It is
// read as common/input_file.h says: a regular file or a pipe, never waited for in its
// open; `stopDescriptor` (readable once a stop was requested; -1: none) ends the wait for
// a pipe's writer with HostFailure (HostFault) saying so.
std::vector<ChannelRow> LoadChannelTable(const std::string& path, int stopDescriptor = -1);

// The table used when none is given: the built-in simulated instruments on port 1, with
// value channels of all three widths on several devices, a parameter write that is read
// back, a parameter read, and one channel that the instrument does not have, so that a
// failure text is shown.
std::vector<ChannelRow> DemoChannelTable();
