#include "host/outputs/csv_output.h"

#include <cerrno>
#include <charconv>
#include <cstring>

#include "host/base/host_failure.h"
#include "host/base/text_encoding.h"
#include "host/base/time_text.h"
#include "host/outputs/output_file.h"
#include "host/outputs/terminal_writer.h"

namespace {

const std::vector<std::string> Columns = {"time_utc", "time", "port",    "key",   "name",
                                          "device",   "code", "channel", "value", "failure"};

std::string Number(double value) {
  char buffer[32];
  std::to_chars_result result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

std::string Number(int value) { return std::to_string(value); }

// A failure's row: the request's fields when it is known.
std::string FailureRow(const EventRequest& request, double time, const std::string& failure) {
  if (!request.Known) {
    return CsvRow(
        {IsoUtcTime(time), Number(time), Number(request.Port), "", "", "", "", "", "", failure});
  }
  return CsvRow({IsoUtcTime(time), Number(time), Number(request.Port), Number(request.Key),
                 request.Name, Number(request.Device), Number(request.Code),
                 Number(request.Channel), "", failure});
}

}  // namespace

std::string CsvRow(const std::vector<std::string>& fields) {
  std::string row;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) row += ',';
    const std::string& field = fields[i];
    if (field.find_first_of(",\"\r\n") == std::string::npos) {
      row += field;
      continue;
    }
    row += '"';
    for (char c : field) {
      if (c == '"') row += '"';
      row += c;
    }
    row += '"';
  }
  return row + "\r\n";
}

CsvEventOutput::CsvEventOutput(std::ostream& terminal) : out_(terminal) {}

CsvEventOutput::CsvEventOutput(std::string path, std::unique_ptr<std::ofstream> file)
    : path_(std::move(path)), file_(std::move(file)), out_(*file_) {}

std::unique_ptr<CsvEventOutput> CsvEventOutput::Create(const std::string& path, bool force) {
  auto file = CreateOutputStream(path, force, "cannot create the CSV file");
  return std::unique_ptr<CsvEventOutput>(new CsvEventOutput(path, std::move(file)));
}

void CsvEventOutput::WriteRows(const std::string& rows) {
  std::lock_guard<std::mutex> hold(mutex_);
  std::string text = headerWritten_ ? rows : CsvRow(Columns) + rows;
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
  std::string rows;
  for (const DeliveredValue& value : data.Values) {
    rows += CsvRow({IsoUtcTime(data.Time), Number(data.Time), Number(request.Port),
                    Number(data.ChannelKey), request.Known ? request.Name : "",
                    Number(value.DeviceNumber), Number(value.RequestCode),
                    Number(value.ChannelNumber), Number(value.Value), ""});
  }
  if (!rows.empty()) WriteRows(rows);
}

void CsvEventOutput::Failure(const EventRequest& request, double time, const std::string& gbkText) {
  WriteRows(FailureRow(request, time, GbkToUtf8(gbkText)));
}

void CsvEventOutput::Unserved(const EventRequest& request, double time, const std::string& reason) {
  WriteRows(FailureRow(request, time, "not served: " + reason));
}

void CsvEventOutput::Finish() {
  // A run without a single row still gets its header, so that a reader finds the columns.
  if (!headerWritten_) WriteRows("");
  if (file_) {
    file_->close();
    if (file_->fail()) throw HostFailure::HostFault(path_ + ": " + OutputFailureText());
  }
}
