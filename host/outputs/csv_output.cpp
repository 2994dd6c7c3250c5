#include "host/outputs/csv_output.h"

#include <cerrno>
#include <cstring>
#include <string_view>

#include "host/base/append_buffer.h"
#include "host/base/host_failure.h"
#include "host/base/number_text.h"
#include "host/base/time_text.h"
#include "host/outputs/output_file.h"
#include "host/outputs/terminal_writer.h"

namespace {

const char* const Columns[] = {"time_utc", "time",  "port", "key",  "name",    "device", "code",
                               "channel",  "value", "raw",  "unit", "failure", "meaning"};

// One field, quoted (with its quotes doubled) when it holds a comma, a quote, CR or LF.
void AddField(AppendBuffer& row, std::string_view field) {
  if (field.find_first_of(",\"\r\n") == std::string_view::npos) {
    row.Put(field);
    return;
  }
  row.Put('"');
  // Each run is copied up to and including a quote, then a second quote is added. For say "hi" the
  // runs are say " and hi", and the remainder after the last quote is empty.
  std::size_t runStart = 0;
  for (std::size_t quote = field.find('"'); quote != std::string_view::npos;
       quote = field.find('"', quote + 1)) {
    row.Put(field.substr(runStart, quote + 1 - runStart)).Put('"');
    runStart = quote + 1;
  }
  row.Put(field.substr(runStart)).Put('"');
}

// A text cell: as SpreadsheetText says, then as AddField.
void AddTextField(AppendBuffer& row, std::string_view text) {
  if (ReadsAsFormula(text)) {
    AddField(row, SpreadsheetText(std::string(text)));
  } else {
    AddField(row, text);
  }
}

// The one way a row is made, field by field: commas between the fields, CR LF at the
// end (End).
class CsvRowWriter {
 public:
  explicit CsvRowWriter(AppendBuffer& row) : row_(row) {}
  CsvRowWriter& Text(std::string_view text) {
    Next();
    AddField(row_, text);
    return *this;
  }
  // A text cell of a name or failure: one that a spreadsheet would run as a formula
  // is made text (SpreadsheetText).
  CsvRowWriter& Cell(std::string_view text) {
    Next();
    AddTextField(row_, text);
    return *this;
  }
  CsvRowWriter& Integer(long long value) {
    Next();
    row_.Integer(value);
    return *this;
  }
  // Exact: the shortest form that reads back as the same double.
  CsvRowWriter& Number(double value) {
    Next();
    row_.Number(WriteShortest, value);
    return *this;
  }
  // time_utc and time: the ISO 8601 text of `time`, then its seconds.
  CsvRowWriter& Time(TimeStampText& times, double time) {
    Next();
    row_.Write(TimeStampText::MostLength, [&](char* at) { return times.Write(at, time); });
    return Number(time);
  }
  CsvRowWriter& Empty(int count = 1) {
    for (int i = 0; i < count; ++i) Next();
    return *this;
  }
  void End() { row_.Put("\r\n"); }

 private:
  void Next() {
    if (!first_) row_.Put(',');
    first_ = false;
  }
  AppendBuffer& row_;
  bool first_ = true;
};

// A failure's row: the request's fields when it is known.
void AddFailureRow(std::string* rows, TimeStampText& times, const EventRequest& request,
                   double time, std::string_view failure, std::string_view meaning) {
  AppendBuffer buffer(rows);
  CsvRowWriter row(buffer);
  row.Time(times, time).Integer(request.Port);
  if (request.Known) {
    row.Integer(request.Key)
        .Cell(request.Name)
        .Integer(request.Device)
        .Integer(request.Code)
        .Integer(request.Channel);
  } else {
    row.Empty(5);
  }
  row.Empty(3).Cell(failure).Cell(meaning).End();
}

}  // namespace

bool ReadsAsFormula(std::string_view text) {
  return !text.empty() && std::string_view("=+-@\t\r").find(text[0]) != std::string_view::npos;
}

std::string SpreadsheetText(std::string text) {
  if (ReadsAsFormula(text)) text.insert(text.begin(), '\'');
  return text;
}

std::string CsvRow(const std::vector<std::string>& fields) {
  std::string text;
  {
    AppendBuffer buffer(&text);
    CsvRowWriter row(buffer);
    for (const std::string& field : fields) row.Text(field);
    row.End();
  }
  return text;
}

CsvEventOutput::CsvEventOutput(std::ostream& terminal) : terminal_(terminal) {}

CsvEventOutput::CsvEventOutput(std::string path, std::unique_ptr<OutputFileStream> file)
    : path_(std::move(path)), file_(std::move(file)), terminal_(*file_) {}

std::unique_ptr<CsvEventOutput> CsvEventOutput::Create(const std::string& path, bool force) {
  auto file = CreateOutputStream(path, force, "cannot create the CSV file");
  return std::unique_ptr<CsvEventOutput>(new CsvEventOutput(path, std::move(file)));
}

void CsvEventOutput::WriteRows(const std::string& rows) {
  std::string withHeader;
  if (!headerWritten_) {
    {
      AppendBuffer buffer(&withHeader);
      CsvRowWriter header(buffer);
      for (const char* column : Columns) header.Text(column);
      header.End();
    }
    withHeader += rows;
  }
  const std::string& text = headerWritten_ ? rows : withHeader;
  try {
    if (file_) {
      WriteAndFlush(*file_, text);
    } else {
      WriteToTerminal(terminal_, text);
    }
  } catch (const HostFailure& failure) {
    if (path_.empty()) throw;
    throw HostFailure::HostFault(path_ + ": " + failure.what());
  }
  headerWritten_ = true;
}

void CsvEventOutput::Data(const EventRequest& request, const DeliveredData& data) {
  if (data.Values.empty()) return;
  std::lock_guard<std::mutex> hold(mutex_);
  rows_.clear();  // keeps its storage from event to event
  {
    AppendBuffer buffer(&rows_);
    const std::string_view name = request.Known ? std::string_view(request.Name) : "";
    for (const DeliveredValue& value : data.Values) {
      CsvRowWriter(buffer)
          .Time(times_, data.Time)
          .Integer(request.Port)
          .Integer(data.ChannelKey)
          .Cell(name)
          .Integer(value.DeviceNumber)
          .Integer(value.RequestCode)
          .Integer(value.ChannelNumber)
          .Number(value.Value)
          .Number(value.RawValue())
          .Cell(request.Unit)
          .Empty(2)
          .End();
    }
  }
  WriteRows(rows_);
}

void CsvEventOutput::Failure(const EventRequest& request, double time, const FailureText& text) {
  std::lock_guard<std::mutex> hold(mutex_);
  rows_.clear();
  AddFailureRow(&rows_, times_, request, time, text.Utf8(), text.Meaning());
  WriteRows(rows_);
}

void CsvEventOutput::Unserved(const EventRequest& request, double time, const std::string& reason) {
  std::lock_guard<std::mutex> hold(mutex_);
  rows_.clear();
  AddFailureRow(&rows_, times_, request, time, "not served: " + reason, "");
  WriteRows(rows_);
}

void CsvEventOutput::Interrupted(const EventRequest& request, double time) {
  std::lock_guard<std::mutex> hold(mutex_);
  rows_.clear();
  AddFailureRow(&rows_, times_, request, time, InterruptedReason, "");
  WriteRows(rows_);
}

void CsvEventOutput::ReopenFiles(const FileReopening& paths, std::vector<ReopenNote>& notes) {
  std::lock_guard<std::mutex> hold(mutex_);
  if (!file_) return;
  const std::string path = paths.CsvPath.empty() ? path_ : paths.CsvPath;
  try {
    const int descriptor =
        ReopenOutputFile(path, file_->descriptor(), "cannot reopen the CSV file");
    if (descriptor < 0) {
      notes.push_back({false, "CSV file " + path + ": the same file, written on"});
      return;
    }
    auto reopened = std::make_unique<OutputFileStream>(descriptor);
    // Every row was flushed as it was written: closing loses nothing.
    file_->close();
    const bool oldFailed = file_->fail();
    file_ = std::move(reopened);
    notes.push_back(
        {oldFailed,
         "CSV file " + path + ": reopened, rows go there from now on" +
             (oldFailed ? " (closing " + path_ + " failed: " + OutputFailureText() + ")" : "")});
    path_ = path;
    headerWritten_ = false;  // a reader of the new file finds the columns too
  } catch (const HostFailure& failure) {
    notes.push_back({true, std::string(failure.what()) + "; CSV rows go on to " + path_});
  }
}

void CsvEventOutput::Finish() {
  // A run without a single row still gets its header, so that a reader finds the columns.
  {
    std::lock_guard<std::mutex> hold(mutex_);
    if (!headerWritten_) WriteRows("");
  }
  if (file_) {
    file_->close();
    // close() reports a failed last write through the stream's state, so fail() is read after it.
    if (file_->fail()) throw HostFailure::HostFault(path_ + ": " + OutputFailureText());
  }
}
