#include "host/outputs/csv_output.h"

#include <cerrno>
#include <cstring>
#include <string_view>

#include "host/base/append_buffer.h"
#include "host/base/host_failure.h"
#include "host/base/number_text.h"
#include "host/base/text_encoding.h"
#include "host/base/time_text.h"
#include "host/outputs/output_file.h"
#include "host/outputs/terminal/terminal_writer.h"

namespace {

const std::vector<std::string> Columns = {"time_utc", "time", "port",    "key",   "name",
                                          "device",   "code", "channel", "value", "failure"};

std::string Number(double value) {
  std::string text;
  AppendShortest(&text, value);
  return text;
}

std::string Number(int value) { return std::to_string(value); }

// A failure's row: the request's fields when it is known.
std::string FailureRow(const EventRequest& request, double time, const std::string& failure) {
  if (!request.Known) {
    return CsvRow({IsoUtcTime(time), Number(time), Number(request.Port), "", "", "", "", "", "",
                   SpreadsheetText(failure)});
  }
  return CsvRow({IsoUtcTime(time), Number(time), Number(request.Port), Number(request.Key),
                 SpreadsheetText(request.Name), Number(request.Device), Number(request.Code),
                 Number(request.Channel), "", SpreadsheetText(failure)});
}

// One field, quoted (with its quotes doubled) when it holds a comma, a quote, CR or LF.
void AddField(AppendBuffer& row, std::string_view field) {
  if (field.find_first_of(",\"\r\n") == std::string_view::npos) {
    row.Put(field);
    return;
  }
  row.Put('"');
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

}  // namespace

bool ReadsAsFormula(std::string_view text) {
  return !text.empty() && std::string_view("=+-@\t\r").find(text[0]) != std::string_view::npos;
}

std::string SpreadsheetText(std::string text) {
  if (ReadsAsFormula(text)) text.insert(text.begin(), '\'');
  return text;
}

std::string CsvRow(const std::vector<std::string>& fields) {
  std::string row;
  {
    AppendBuffer line(&row);
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (i > 0) line.Put(',');
      AddField(line, fields[i]);
    }
    line.Put("\r\n");
  }
  return row;
}

CsvEventOutput::CsvEventOutput(std::ostream& terminal) : out_(terminal) {}

CsvEventOutput::CsvEventOutput(std::string path, std::unique_ptr<OutputFileStream> file)
    : path_(std::move(path)), file_(std::move(file)), out_(*file_) {}

std::unique_ptr<CsvEventOutput> CsvEventOutput::Create(const std::string& path, bool force) {
  auto file = CreateOutputStream(path, force, "cannot create the CSV file");
  return std::unique_ptr<CsvEventOutput>(new CsvEventOutput(path, std::move(file)));
}

void CsvEventOutput::WriteRows(const std::string& rows) {
  std::string withHeader;
  if (!headerWritten_) withHeader = CsvRow(Columns) + rows;
  const std::string& text = headerWritten_ ? rows : withHeader;
  try {
    if (file_) {
      WriteAndFlush(out_, text);
    } else {
      WriteToTerminal(out_, text);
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
    AppendBuffer row(&rows_);
    const std::string_view name = request.Known ? std::string_view(request.Name) : "";
    for (const DeliveredValue& value : data.Values) {
      row.Write(TimeStampText::MostLength, [&](char* at) { return times_.Write(at, data.Time); })
          .Put(',')
          .Number(WriteShortest, data.Time)
          .Put(',')
          .Integer(request.Port)
          .Put(',')
          .Integer(data.ChannelKey)
          .Put(',');
      AddTextField(row, name);
      row.Put(',')
          .Integer(value.DeviceNumber)
          .Put(',')
          .Integer(value.RequestCode)
          .Put(',')
          .Integer(value.ChannelNumber)
          .Put(',')
          .Number(WriteShortest, value.Value)
          .Put(",\r\n");
    }
  }
  WriteRows(rows_);
}

void CsvEventOutput::Failure(const EventRequest& request, double time, const std::string& gbkText) {
  const std::string row = FailureRow(request, time, GbkToUtf8(gbkText));
  std::lock_guard<std::mutex> hold(mutex_);
  WriteRows(row);
}

void CsvEventOutput::Unserved(const EventRequest& request, double time, const std::string& reason) {
  const std::string row = FailureRow(request, time, "not served: " + reason);
  std::lock_guard<std::mutex> hold(mutex_);
  WriteRows(row);
}

void CsvEventOutput::Finish() {
  // A run without a single row still gets its header, so that a reader finds the columns.
  {
    std::lock_guard<std::mutex> hold(mutex_);
    if (!headerWritten_) WriteRows("");
  }
  if (file_) {
    file_->close();
    if (file_->fail()) throw HostFailure::HostFault(path_ + ": " + OutputFailureText());
  }
}
