// CSV (--csv FILE, or - for standard output): one row per delivered value and per failure
// (and per request left unserved), for a spreadsheet or a script. RFC 4180: a header row,
// fields separated by commas, rows ended by CR LF, a field quoted (doubled quotes
// inside) when it holds a comma, a quote, CR or LF. Columns:
//     time_utc,time,port,key,name,device,code,channel,value,raw,unit,failure,meaning
// time_utc is ISO 8601 in UTC to the millisecond (2026-11-01T12:00:00.250Z), time the
// same instant in seconds since the epoch, exact; device, code and channel are the
// value's own for a value, the request's for a failure; value is exact (shortest form
// that reads back as the same double), in the channel's engineering units, raw the
// module's own value (the same without a scale or offset), unit the channel's (or empty);
// failure is the module's text in UTF-8, or "not served: " and pollhost's reason, and
// meaning its English meaning (empty for a text pollhost does not know, and for a reason). Fields
// of a failure the host could not place on a request are empty. Every row is flushed as it is
// written. The text cells (name, unit, failure, meaning) follow the usual spreadsheet-safe rule:
// one that begins with = + - @, a tab or a CR, which a spreadsheet would run as a formula
// (=HYPERLINK(...), +cmd|...), gets a single quote in front, which spreadsheets take
// as "text follows"; a script reading the file strips it. The numeric columns are
// never touched.
#pragma once

#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "host/base/time_text.h"
#include "host/outputs/event_output.h"
#include "host/outputs/output_file.h"

class CsvEventOutput : public EventOutput {
 public:
  // Onto a stream pollhost shares (standard output): rows are written under TerminalMutex.
  explicit CsvEventOutput(std::ostream& terminal);
  // Into a new file (see output_file.h for `force`). HostFailure when it cannot be made.
  static std::unique_ptr<CsvEventOutput> Create(const std::string& path, bool force);

  void Data(const EventRequest& request, const DeliveredData& data) override;
  void Failure(const EventRequest& request, double time, const FailureText& text) override;
  void Unserved(const EventRequest& request, double time, const std::string& reason) override;
  void Interrupted(const EventRequest& request, double time) override;
  // A file's rows go to a file at `paths.CsvPath` (the path as it was when empty) from
  // the next row on, as ReopenOutputFile decides; no row is lost or split.
  void ReopenFiles(const FileReopening& paths, std::vector<ReopenNote>& notes) override;
  void Finish() override;

 private:
  CsvEventOutput(std::string path, std::unique_ptr<OutputFileStream> file);
  // Writes the rows, after the header if it was not written yet. REQUIRES: mutex_ held.
  void WriteRows(const std::string& rows);

  std::string path_;                        // empty: the terminal
  std::mutex mutex_;                        // guards the rest, and the writes to a file
  std::unique_ptr<OutputFileStream> file_;  // null: the terminal
  std::ostream& terminal_;
  bool headerWritten_ = false;
  TimeStampText times_ = TimeStampText::IsoUtc();
  std::string rows_;  // an event's rows
};

// The fields of one row, joined and quoted as RFC 4180 asks, CR LF at the end.
std::string CsvRow(const std::vector<std::string>& fields);

// Whether a spreadsheet would take `text`, as a cell, for a formula: it begins with
// = + - @, a tab or a CR.
bool ReadsAsFormula(std::string_view text);
// `text` as a text cell: with a single quote in front when it reads as a formula.
std::string SpreadsheetText(std::string text);
