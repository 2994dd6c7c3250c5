/*
 * Turns the text of a CSV table into channel rows and works out the exact bytes that each row
 * hands to the module. ParseChannelTable walks the lines: the first one that counts fixes the
 * columns, and each later one is split into fields and converted by ParseRow. The helpers below it
 * only return false with a problem text; ParseChannelTable adds the source and line number and
 * throws, so the first problem ends the parse and no partial table is returned. LoadChannelTable
 * and DemoChannelTable differ only in where their text comes from.
 */
#include "host/channel_table.h"

#include <climits>
#include <cmath>
#include <sstream>

#include "common/bounded_text.h"
#include "common/decimal_integer.h"
#include "common/decimal_number.h"
#include "common/input_file.h"
#include "common/quoted_input.h"
#include "host/base/host_failure.h"
#include "host/base/number_text.h"
#include "host/base/text_encoding.h"

namespace {

// The order is shared: the header is compared with it name by name, and ParseRow reads fields by
// the same positions and takes the column names for its messages from here.
constexpr const char* Columns[] = {"port",    "key",   "device", "code",
                                   "channel", "write", "value",  "name"};
constexpr int ColumnCount = 8;
constexpr char HeaderText[] = "port,key,device,code,channel,write,value,name";

// Where the optional columns sit in a row (-1: not in the table).
struct UnitColumnPlaces {
  int Scale = -1;
  int Offset = -1;
  int Unit = -1;
  // Gives the slot itself, so that the header check can both see whether the column was already
  // placed and store its position. An unknown name gives nullptr.
  int* Of(const std::string& name) {
    return name == "scale" ? &Scale : name == "offset" ? &Offset : name == "unit" ? &Unit : nullptr;
  }
};

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string Trimmed(const std::string& text) {
  std::size_t first = 0;
  std::size_t last = text.size();
  while (first < last && IsBlank(text[first])) ++first;
  while (last > first && IsBlank(text[last - 1])) --last;
  return text.substr(first, last - first);
}

// Splits one line into fields. False with `problem` set on a malformed quote.
bool SplitFields(const std::string& line, std::vector<std::string>* fields, std::string* problem) {
  fields->clear();
  std::size_t at = 0;
  while (true) {
    // Blanks are skipped only to see whether a quote opens the field. If none does, the scan goes
    // back to this start and Trimmed removes the blanks. A quote further inside an unquoted field
    // is ordinary text.
    std::size_t start = at;
    while (at < line.size() && IsBlank(line[at])) ++at;
    std::string field;
    if (at < line.size() && line[at] == '"') {
      ++at;
      while (true) {
        if (at >= line.size()) {
          *problem = "a quoted field is not closed";
          return false;
        }
        if (line[at] == '"') {
          // A doubled quote must be tested before a closing one: "a""b" in quotes reads as a"b.
          // Blanks and commas inside the quotes are kept as they are.
          if (at + 1 < line.size() && line[at + 1] == '"') {
            field += '"';
            at += 2;
            continue;
          }
          ++at;
          break;
        }
        field += line[at++];
      }
      while (at < line.size() && IsBlank(line[at])) ++at;
      if (at < line.size() && line[at] != ',') {
        *problem = "text after the closing quote of field " + std::to_string(fields->size() + 1);
        return false;
      }
    } else {
      at = start;
      std::size_t end = line.find(',', at);
      if (end == std::string::npos) end = line.size();
      field = Trimmed(line.substr(at, end - at));
      at = end;
    }
    fields->push_back(field);
    // A comma at the very end does not stop here: the loop runs once more and adds an empty last
    // field, so "1,2," gives three fields.
    if (at >= line.size()) return true;
    ++at;  // the comma
  }
}

// A 32-bit decimal integer: optional sign, digits, nothing else.
bool ParseInteger(const std::string& column, const std::string& text, int* value,
                  std::string* problem) {
  if (text.empty()) {
    *problem = column + " is empty";
    return false;
  }
  long long number = 0;
  switch (ParseDecimalInteger(text, INT_MIN, INT_MAX, &number)) {
    case DecimalParse::Parsed:
      *value = static_cast<int>(number);
      return true;
    case DecimalParse::NotAnInteger:
      *problem = column + " " + QuotedInput(text) + " is not an integer";
      return false;
    case DecimalParse::OutOfRange:
      break;
  }
  *problem = column + " " + QuotedInput(text) + " does not fit in 32 bits";
  return false;
}

bool IsSkipped(const std::string& line) {
  std::string trimmed = Trimmed(line);
  return trimmed.empty() || trimmed[0] == '#';
}

// The module's texts are GBK; the table's are UTF-8.
bool ToModuleText(const std::string& column, const std::string& utf8, std::string* gbk,
                  std::string* problem) {
  // Utf8ToGbk fails alike for malformed UTF-8 and for a character GBK lacks; testing for UTF-8
  // first lets the message say which it was.
  if (!IsUtf8(utf8)) {
    *problem = column + " is not UTF-8 text";
    return false;
  }
  if (!Utf8ToGbk(utf8, gbk)) {
    *problem = column + " " + QuotedInput(utf8) + " holds a character that GBK cannot write";
    return false;
  }
  return true;
}

// An optional number column: empty is `fallback`.
bool ParseUnitNumber(const char* column, const std::string& text, double fallback, double* value,
                     std::string* problem) {
  if (text.empty()) {
    *value = fallback;
    return true;
  }
  if (ParseDecimalNumber(text, value)) return true;
  *problem = std::string(column) + " " + QuotedInput(text) + " is not a decimal number";
  return false;
}

bool ParseUnits(const std::vector<std::string>& fields, const UnitColumnPlaces& places,
                ChannelRow* row, std::string* problem) {
  // The lambda returns a reference, so the empty text for an absent column has to outlive the
  // call. An absent column and an empty cell thus take the same path to the fallback.
  static const std::string None;
  auto field = [&](int place) -> const std::string& { return place < 0 ? None : fields[place]; };
  if (!ParseUnitNumber("scale", field(places.Scale), 1, &row->Scale, problem) ||
      !ParseUnitNumber("offset", field(places.Offset), 0, &row->Offset, problem))
    return false;
  // This also protects the division in EngineeringToRaw, so ParseRow has to call ParseUnits before
  // it converts a value.
  if (row->Scale == 0) {
    *problem = "scale is 0: every raw value would show as the offset";
    return false;
  }
  row->Unit = field(places.Unit);
  if (!IsUtf8(row->Unit)) {
    *problem = "unit is not UTF-8 text";
    return false;
  }
  return true;
}

bool ParseRow(const std::vector<std::string>& fields, const UnitColumnPlaces& places,
              ChannelRow* row, std::string* problem) {
  // Must stay in the order of the first six names in Columns, since one index picks the field, its
  // target and its name.
  int* integers[] = {&row->Port, &row->Key, &row->Device, &row->Code, &row->Channel, &row->Write};
  for (int i = 0; i < 6; ++i) {
    if (!ParseInteger(Columns[i], fields[i], integers[i], problem)) return false;
  }
  row->Value = fields[6];
  row->Name = fields[7];
  if (!ParseUnits(fields, places, row, problem)) return false;
  // Without scaling the text goes on untouched, so a value that is no number is still accepted
  // here. With scale 0.5 and offset 5, a value of 25 becomes "40".
  row->RawValue = row->Value;
  if ((row->Scale != 1 || row->Offset != 0) && !row->Value.empty()) {
    row->RawValue = EngineeringToRaw(row->Value, row->Scale, row->Offset);
    if (row->RawValue.empty()) {
      *problem = "value " + QuotedInput(row->Value) +
                 " is not a decimal number, which the channel's scale and offset need";
      return false;
    }
  }
  return ToModuleText("value", row->RawValue, &row->ValueGbk, problem) &&
         ToModuleText("name", row->Name, &row->NameGbk, problem);
}

}  // namespace

std::vector<ChannelRow> ParseChannelTable(const std::string& text, const std::string& sourceName) {
  std::vector<ChannelRow> parsed;
  std::istringstream lines(text);
  std::string line;
  int lineNumber = 0;
  bool headerSeen = false;
  std::vector<std::string> fields;
  std::size_t fieldCount = ColumnCount;
  UnitColumnPlaces places;
  std::string headerText;  // the header's columns, for messages
  const std::string shownSource = InputName(sourceName);
  // Captures lineNumber by reference, so each message names the line being read at that moment.
  auto fail = [&](const std::string& problem) {
    return HostFailure::BadUse(shownSource + ":" + std::to_string(lineNumber) + ": " + problem);
  };
  while (std::getline(lines, line)) {
    ++lineNumber;
    // getline removes only the LF. The CR goes before the length test, so it does not count
    // towards the limit.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.size() > LongestInputLine) throw fail(LineTooLongProblem());
    // The module takes its texts as C strings: a NUL would cut a name or value short.
    if (line.find('\0') != std::string::npos) throw fail("the line holds a NUL byte");
    // A byte order mark left in place would become part of the first column's name, or hide the
    // '#' of a comment.
    if (lineNumber == 1 && line.compare(0, 3, "\xEF\xBB\xBF") == 0) line.erase(0, 3);
    if (IsSkipped(line)) continue;
    std::string problem;
    if (!SplitFields(line, &fields, &problem)) throw fail(problem);
    if (!headerSeen) {
      bool matches = fields.size() >= ColumnCount;
      for (int i = 0; matches && i < ColumnCount; ++i) matches = fields[i] == Columns[i];
      for (std::size_t i = ColumnCount; matches && i < fields.size(); ++i) {
        int* place = places.Of(fields[i]);
        // A slot that is already filled means a repeated column, which is refused like an unknown
        // one. For a header ending in "name,unit,scale", Unit becomes 8 and Scale 9.
        matches = place != nullptr && *place < 0;
        if (matches) *place = static_cast<int>(i);
      }
      if (!matches) {
        throw fail(std::string("the header must be ") + HeaderText +
                   ", then any of scale, offset and unit, each once");
      }
      fieldCount = fields.size();
      for (const std::string& column : fields)
        headerText += (headerText.empty() ? "" : ",") + column;
      headerSeen = true;
      continue;
    }
    // Beyond catching malformed rows, this keeps the fixed positions in ParseRow and the stored
    // optional ones within the fields.
    if (fields.size() != fieldCount) {
      throw fail(std::to_string(fields.size()) + " fields, expected " + std::to_string(fieldCount) +
                 " (" + headerText + ")");
    }
    ChannelRow row;
    row.Line = lineNumber;
    if (!ParseRow(fields, places, &row, &problem)) throw fail(problem);
    parsed.push_back(std::move(row));
  }
  // Reached for text that is empty or holds only skipped lines. A header without rows is accepted
  // and gives an empty table.
  if (!headerSeen) {
    throw HostFailure::BadUse(shownSource + ": no header line (expected " + HeaderText + ")");
  }
  return parsed;
}

std::string EngineeringToRaw(const std::string& value, double scale, double offset) {
  double engineering = 0;
  if (!ParseDecimalNumber(value, &engineering)) return "";
  double raw = (engineering - offset) / scale;
  // The decimal scales people write (0.1, 0.01) have no exact double, so a raw value
  // meant to be whole lands a few rounding steps beside it.
  const double nearest = std::round(raw);
  // The tolerance is relative: around 215 it is about 2e-7, which takes in 214.99999999999997 but
  // leaves 214.5 alone. Around zero it is zero, so a small raw value such as 0.0001 is not
  // flattened to 0.
  if (std::fabs(raw - nearest) <= 1e-9 * std::fabs(nearest)) raw = nearest;
  std::string text;
  AppendShortest(&text, raw);
  return text;
}

std::vector<ChannelRow> LoadChannelTable(const std::string& path, int stopDescriptor) {
  std::string text;
  std::string problem;
  switch (ReadInputFile(path, stopDescriptor, &text, &problem)) {
    case InputRead::Read:
      return ParseChannelTable(text, path);
    case InputRead::Refused:
      throw HostFailure::BadUse(InputName(path) + ": " + problem);
    // A requested stop is not the table's fault, so it leaves the switch and is thrown as
    // HostFault instead of BadUse.
    case InputRead::Stopped:
      break;
  }
  throw HostFailure::HostFault(StoppedReadingText(path));
}

std::vector<ChannelRow> DemoChannelTable() {
  // Device 2's value block ends at address 20, so channel 1050 cannot be found in its
  // reply: the module reports that, every cycle.
  static const char DemoTable[] =
      "port,key,device,code,channel,write,value,name\n"
      "1,1,1,500,1005,0,,1号表 斜坡 (字节)\n"
      "1,2,1,500,2006,0,,1号表 波形 (有符号字)\n"
      "1,3,1,500,4010,0,,1号表 温度 (浮点)\n"
      "1,4,2,500,2007,0,,2号表 负波形\n"
      "1,5,2,500,4012,0,,2号表 浮点\n"
      "1,6,3,500,2006,0,,3号表 常数\n"
      "1,7,1,300,2020,1,321,1号表 参数2020 写入321后读回\n"
      "1,8,1,300,4030,0,,1号表 参数4030\n"
      "1,9,2,500,1050,0,,2号表 不存在的通道\n";
  return ParseChannelTable(DemoTable, "demo table");
}
