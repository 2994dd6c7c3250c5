#include "host/config/config_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "common/bounded_text.h"
#include "common/quoted_input.h"
#include "common/terminal_text.h"
#include "host/base/host_failure.h"
#include "host/base/number_text.h"
#include "host/base/text_encoding.h"

// toml++ compiled here alone (it is large): parse errors as exceptions.
#define TOML_EXCEPTIONS 1
#include <toml++/toml.h>

namespace {

// How a key's value becomes its option's arguments.
enum class KeyKind {
  Text,     // a string: --option TEXT
  Integer,  // an integer: --option DIGITS
  Flag,     // a boolean: --option when true, nothing when false
  OnOff,    // a boolean: --option on|off
};

struct KeyMeaning {
  const char* Key;
  KeyKind Kind;
  const char* Option;
};

// The keys of each table whose keys are options: the table's dotted name, then its keys.
const std::map<std::string, std::vector<KeyMeaning>>& OptionKeys() {
  static const std::map<std::string, std::vector<KeyMeaning>> keys = {
      {"",
       {{"module", KeyKind::Text, "--module"},
        {"cycles", KeyKind::Integer, "--cycles"},
        {"interval", KeyKind::Integer, "--interval"},
        {"timeout", KeyKind::Integer, "--timeout"},
        {"settle", KeyKind::Integer, "--settle"},
        {"reply_match", KeyKind::Text, "--reply-match"},
        {"flow", KeyKind::Text, "--flow"},
        {"readback", KeyKind::OnOff, "--readback"},
        {"reopen", KeyKind::OnOff, "--reopen"},
        {"strict", KeyKind::Flag, "--strict"},
        {"no_value_check", KeyKind::Flag, "--no-value-check"},
        {"force", KeyKind::Flag, "--force"}}},
      {"outputs.terminal", {{"utc", KeyKind::Flag, "--utc"}, {"texts", KeyKind::Text, "--texts"}}},
      {"outputs.csv", {{"file", KeyKind::Text, "--csv"}}},
      {"outputs.archive", {{"file", KeyKind::Text, "--archive"}}},
      {"outputs.database",
       {{"file", KeyKind::Text, "--db"},
        {"queue", KeyKind::Integer, "--db-queue"},
        {"gateway", KeyKind::Text, "--db-gateway"}}},
      {"outputs.trace",
       {{"form", KeyKind::Text, "--trace"}, {"file", KeyKind::Text, "--trace-file"}}},
      {"outputs.mqtt",
       {{"url", KeyKind::Text, "--mqtt"},
        {"batch", KeyKind::Flag, "--mqtt-batch"},
        {"retain", KeyKind::Flag, "--mqtt-retain"},
        {"queue", KeyKind::Integer, "--mqtt-queue"},
        {"wait", KeyKind::Integer, "--mqtt-wait"},
        {"cafile", KeyKind::Text, "--mqtt-cafile"},
        {"allow_plain_password", KeyKind::Flag, "--mqtt-allow-plain-password"}}},
      {"outputs.web",
       {{"listen", KeyKind::Text, "--http"},
        {"cert", KeyKind::Text, "--http-cert"},
        {"key", KeyKind::Text, "--http-key"},
        {"allow_plain_token", KeyKind::Flag, "--http-allow-plain-token"}}},
  };
  return keys;
}

// The keys of the top table that a [ports.ID] table may set for its port alone.
bool IsPortKey(const std::string& key) {
  return key == "timeout" || key == "settle" || key == "reply_match" || key == "flow";
}

// The tables that hold other tables rather than options.
const char* const OutputNames[] = {"terminal", "csv",  "archive", "database",
                                   "trace",    "mqtt", "web"};

class ConfigReader {
 public:
  explicit ConfigReader(const std::string& path) : shownPath_(InputName(path)) {
    config_.Path = path;
  }

  ConfigFile Read(const std::string& text) {
    // The limits every input file keeps (common/bounded_text.h).
    std::size_t lineStart = 0;
    for (int line = 1; lineStart <= text.size(); ++line) {
      std::size_t end = text.find('\n', lineStart);
      if (end == std::string::npos) end = text.size();
      if (end - lineStart > LongestInputLine + (end > lineStart && text[end - 1] == '\r'))
        throw HostFailure::BadUse(shownPath_ + ":" + std::to_string(line) + ": " +
                                  LineTooLongProblem());
      lineStart = end + 1;
    }
    RefuseWhatTheTomlReaderMisreads(text);
    toml::table root;
    try {
      root = toml::parse(text, config_.Path);
    } catch (const toml::parse_error& error) {
      // toml++'s words may show the character it stumbled on: escaped, as every refusal.
      throw HostFailure::BadUse(shownPath_ + ":" + std::to_string(error.source().begin.line) +
                                ": " + TerminalSafeText(error.description()));
    }
    ReadOptionTable(root, "");
    return std::move(config_);
  }

 private:
  // A config is UTF-8 text, as TOML has it; it is checked here, line by line, before
  // toml++ reads it. Debian's toml++ 3.3 asks of every character outside strings and
  // comments, and of the one after a backslash in a string, whether it is white space, and for
  // U+00A1 to U+0499, U+2C5E to U+3057 (but U+3000) and U+FB26 to U+FEFE its table of white space
  // runs into code its compiler was told is never reached: what it then does is undefined. Outside
  // strings and comments TOML allows none of them anyway (a key of such letters is written in
  // quotes), so there they are refused before the text reaches the reader.
  void RefuseWhatTheTomlReaderMisreads(const std::string& text) const {
    int line = 1;
    for (std::size_t start = 0; start <= text.size(); ++line) {
      std::size_t end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      if (!IsUtf8(text.substr(start, end - start)))
        throw HostFailure::BadUse(shownPath_ + ":" + std::to_string(line) + ": not UTF-8 text");
      start = end + 1;
    }
    enum class In { Code, Comment, Basic, Literal, MultiLineBasic, MultiLineLiteral };
    In in = In::Code;
    line = 1;
    const auto at = [&](std::size_t i, const char* quotes) {
      return text.compare(i, 3, quotes) == 0;
    };
    for (std::size_t i = 0; i < text.size();) {
      const char c = text[i];
      if (c == '\n') {
        ++line;
        if (in == In::Comment || in == In::Basic || in == In::Literal) in = In::Code;
        ++i;
        continue;
      }
      const bool escape = c == '\\' && i + 1 < text.size() && text[i + 1] != '\n';
      std::size_t step = 1;
      switch (in) {
        case In::Code:
          if (c == '#') {
            in = In::Comment;
          } else if (at(i, "\"\"\"") || at(i, "'''")) {
            in = c == '"' ? In::MultiLineBasic : In::MultiLineLiteral;
            step = 3;
          } else if (c == '"' || c == '\'') {
            in = c == '"' ? In::Basic : In::Literal;
          } else {
            step = RefuseMisreadCharacter(text, i, line);
          }
          break;
        case In::Basic:
        case In::MultiLineBasic:
          if (escape) {
            // toml++ asks whether what follows a backslash is white space (a line-ending
            // backslash): no escape starts with a misread character, so it is refused.
            step = 1 + RefuseMisreadCharacter(text, i + 1, line);
          } else if (in == In::Basic ? c == '"' : at(i, "\"\"\"")) {
            step = in == In::Basic ? 1 : 3;
            in = In::Code;
          }
          break;
        case In::Literal:
          if (c == '\'') in = In::Code;
          break;
        case In::MultiLineLiteral:
          if (at(i, "'''")) {
            step = 3;
            in = In::Code;
          }
          break;
        case In::Comment:
          break;
      }
      i += step;
    }
  }

  // The character at `i` (UTF-8, checked above), refused when it is one toml++ misreads;
  // its length in bytes otherwise.
  std::size_t RefuseMisreadCharacter(const std::string& text, std::size_t i, int line) const {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    unsigned point = byte(i);
    std::size_t length = 1;
    if (point >= 0xE0 && point < 0xF0) {
      point = ((point & 0x0Fu) << 12) | ((byte(i + 1) & 0x3Fu) << 6) | (byte(i + 2) & 0x3Fu);
      length = 3;
    } else if (point >= 0xC0 && point < 0xE0) {
      point = ((point & 0x1Fu) << 6) | (byte(i + 1) & 0x3Fu);
      length = 2;
    } else if (point >= 0xF0) {
      return 4;
    }
    const bool misread = (point >= 0xA1 && point <= 0x499) ||
                         (point >= 0x2C5E && point <= 0x3057 && point != 0x3000) ||
                         (point >= 0xFB26 && point <= 0xFEFE);
    if (!misread) return length;
    char code[8];
    std::snprintf(code, sizeof code, "U+%04X", point);
    throw HostFailure::BadUse(shownPath_ + ":" + std::to_string(line) + ": " + code +
                              ": a character outside a string or comment (a key of such "
                              "letters goes in quotes)");
  }

  [[noreturn]] void Refuse(const toml::node& node, const std::string& key,
                           const std::string& reason) const {
    throw HostFailure::BadUse(shownPath_ + ":" + std::to_string(node.source().begin.line) + ": " +
                              ShownKey(key) + ": " + reason);
  }

  // A key's dotted name as the file wrote it: a key pollhost knows reads as it is; one
  // that is long or holds what a terminal would act on is quoted, short and escaped.
  static std::string ShownKey(const std::string& key) {
    if (key.size() <= QuotedInputCharacters && IsTerminalSafe(key)) return key;
    return QuotedInput(key);
  }

  static std::string Dotted(const std::string& table, std::string_view key) {
    return table.empty() ? std::string(key) : table + "." + std::string(key);
  }

  static const char* TypeName(const toml::node& node) {
    switch (node.type()) {
      case toml::node_type::string:
        return "a string";
      case toml::node_type::integer:
        return "an integer";
      case toml::node_type::floating_point:
        return "a number with a fraction";
      case toml::node_type::boolean:
        return "true or false";
      case toml::node_type::table:
        return "a table";
      case toml::node_type::array:
        return "an array";
      default:
        return "a date or time";
    }
  }

  void RefuseType(const toml::node& node, const std::string& key, const char* wanted) const {
    Refuse(node, key, std::string("expected ") + wanted + ", not " + TypeName(node));
  }

  std::string TextOf(const toml::node& node, const std::string& key) const {
    if (!node.is_string()) RefuseType(node, key, "a string");
    return **node.as_string();
  }

  void Add(const toml::node& node, const std::string& key, std::vector<std::string> arguments) {
    config_.Settings.push_back({key, static_cast<int>(node.source().begin.line), arguments, ""});
  }

  void AddOption(const toml::node& node, const std::string& key, const KeyMeaning& meaning) {
    switch (meaning.Kind) {
      case KeyKind::Text:
        Add(node, key, {meaning.Option, TextOf(node, key)});
        return;
      case KeyKind::Integer:
        if (!node.is_integer()) RefuseType(node, key, "an integer");
        Add(node, key, {meaning.Option, std::to_string(**node.as_integer())});
        return;
      case KeyKind::Flag:
        if (!node.is_boolean()) RefuseType(node, key, "true or false");
        if (**node.as_boolean()) Add(node, key, {meaning.Option});
        return;
      case KeyKind::OnOff:
        if (!node.is_boolean()) RefuseType(node, key, "true or false");
        Add(node, key, {meaning.Option, **node.as_boolean() ? "on" : "off"});
        return;
    }
  }

  const toml::table& TableOf(const toml::node& node, const std::string& key) const {
    if (!node.is_table()) RefuseType(node, key, "a table");
    return *node.as_table();
  }

  // A table whose keys are options, and at the top the tables that are not.
  void ReadOptionTable(const toml::table& table, const std::string& name) {
    const std::vector<KeyMeaning>& meanings = OptionKeys().at(name);
    for (const auto& [key, node] : table) {
      const std::string dotted = Dotted(name, key.str());
      if (name.empty() && key == "ports") {
        ReadPorts(TableOf(node, dotted));
        continue;
      }
      if (name.empty() && key == "channels") {
        ReadChannels(TableOf(node, dotted));
        continue;
      }
      if (name.empty() && key == "outputs") {
        ReadOutputs(TableOf(node, dotted));
        continue;
      }
      if (name == "outputs.terminal" && key == "form") {
        ReadTerminalForm(node, dotted);
        continue;
      }
      const KeyMeaning* meaning = nullptr;
      for (const KeyMeaning& candidate : meanings) {
        if (key == candidate.Key) meaning = &candidate;
      }
      if (meaning == nullptr) Refuse(node, dotted, "unknown key");
      AddOption(node, dotted, *meaning);
    }
  }

  void ReadTerminalForm(const toml::node& node, const std::string& key) {
    const std::string form = TextOf(node, key);
    if (form == "json") {
      Add(node, key, {"--json"});
    } else if (form == "csv") {
      Add(node, key, {"--csv", "-"});
    } else if (form == "live") {
      Add(node, key, {"--live"});
    } else if (form != "readable") {
      Refuse(node, key, "expected readable, json, csv or live, not " + QuotedInput(form));
    }
  }

  void ReadOutputs(const toml::table& outputs) {
    for (const auto& [key, node] : outputs) {
      const std::string dotted = "outputs." + std::string(key.str());
      bool known = false;
      for (const char* name : OutputNames) known = known || key == name;
      if (!known) Refuse(node, dotted, "unknown output (" + KnownOutputs() + ")");
      const toml::table& table = TableOf(node, dotted);
      ReadOptionTable(table, dotted);
      // Its options tune the publisher the URL names.
      if (key == "mqtt" && !table.contains("url")) Refuse(node, dotted, "needs url");
      if (key == "web" && !table.contains("listen")) Refuse(node, dotted, "needs listen");
    }
  }

  static std::string KnownOutputs() {
    std::string known;
    for (const char* name : OutputNames) known += (known.empty() ? "" : ", ") + std::string(name);
    return known;
  }

  // [ports.ID] target = "...": --port ID=TARGET.
  void ReadPorts(const toml::table& ports) {
    for (const auto& [key, node] : ports) {
      const std::string dotted = "ports." + std::string(key.str());
      const toml::table& port = TableOf(node, dotted);
      if (!port.contains("target")) Refuse(node, dotted, "needs target");
      for (const auto& [portKey, portNode] : port) {
        const std::string name = dotted + "." + std::string(portKey.str());
        if (portKey == "target") {
          Add(portNode, name, {"--port", std::string(key.str()) + "=" + TextOf(portNode, name)});
          continue;
        }
        const KeyMeaning* meaning = nullptr;
        for (const KeyMeaning& candidate : OptionKeys().at("")) {
          if (portKey == candidate.Key && IsPortKey(candidate.Key)) meaning = &candidate;
        }
        if (meaning == nullptr) Refuse(portNode, name, "unknown key");
        AddOption(portNode, name, *meaning);
        config_.Settings.back().Port = std::string(key.str());
      }
    }
  }

  void ReadChannels(const toml::table& channels) {
    if (channels.contains("file") && channels.contains("row"))
      Refuse(channels, "channels", "takes file or row, not both");
    for (const auto& [key, node] : channels) {
      const std::string dotted = "channels." + std::string(key.str());
      if (key == "file") {
        // Relative to the config, so that a config and its table move together.
        std::filesystem::path file = std::filesystem::u8path(TextOf(node, dotted));
        if (file.is_relative()) file = std::filesystem::u8path(config_.Path).parent_path() / file;
        Add(node, dotted, {"--channels", file.u8string()});
      } else if (key == "row") {
        if (!node.is_array()) RefuseType(node, dotted, "an array of tables ([[channels.row]])");
        for (const toml::node& row : *node.as_array()) ReadRow(row, dotted);
      } else {
        Refuse(node, dotted, "unknown key");
      }
    }
  }

  // The row's fields in the table's order, quoted as CSV.
  void ReadRow(const toml::node& node, const std::string& key) {
    static const char* const Columns[] = {"port",  "key",  "device", "code",   "channel", "write",
                                          "value", "name", "scale",  "offset", "unit"};
    const toml::table& row = TableOf(node, key);
    for (const auto& [column, value] : row) {
      bool known = false;
      for (const char* name : Columns) known = known || column == name;
      if (!known) Refuse(value, key + "." + std::string(column.str()), "unknown column");
    }
    std::string line;
    for (const char* column : Columns) {
      const toml::node* value = row.get(column);
      const std::string name = key + "." + column;
      std::string field;
      if (value == nullptr) {
        const std::string_view optional = column;
        if (optional != "write" && optional != "value" && optional != "name" &&
            optional != "scale" && optional != "offset" && optional != "unit")
          Refuse(node, key, std::string("the row needs ") + column);
        if (optional == "write") field = "0";
      } else if (value->is_integer()) {
        field = std::to_string(**value->as_integer());
      } else if (value->is_floating_point() &&
                 (std::string_view(column) == "value" || std::string_view(column) == "scale" ||
                  std::string_view(column) == "offset")) {
        AppendShortest(&field, **value->as_floating_point());
      } else if (value->is_string() &&
                 (std::string_view(column) == "value" || std::string_view(column) == "name" ||
                  std::string_view(column) == "unit")) {
        field = **value->as_string();
      } else {
        const std::string_view kind = column;
        RefuseType(*value, name,
                   kind == "name" || kind == "unit"      ? "a string"
                   : kind == "scale" || kind == "offset" ? "a number"
                                                         : "an integer");
      }
      if (!line.empty() || column != Columns[0]) line += ',';
      line += Quoted(field);
    }
    // On the row's own line, so that the table's messages name it.
    const int at = static_cast<int>(node.source().begin.line);
    std::string& table = config_.InlineChannels;
    if (table.empty()) table = "port,key,device,code,channel,write,value,name,scale,offset,unit\n";
    int lines = static_cast<int>(std::count(table.begin(), table.end(), '\n'));
    while (lines + 1 < at) {
      table += '\n';
      ++lines;
    }
    table += line + '\n';
  }

  static std::string Quoted(const std::string& field) {
    std::string quoted = "\"";
    for (char c : field) {
      if (c == '"') quoted += '"';
      quoted += c;
    }
    return quoted + "\"";
  }

  const std::string shownPath_;  // in messages
  ConfigFile config_;
};

}  // namespace

ConfigFile ParseConfigText(const std::string& text, const std::string& path) {
  return ConfigReader(path).Read(text);
}

ConfigFile ReadConfigFile(const std::string& path) {
  errno = 0;
  std::ifstream file(std::filesystem::u8path(path), std::ios::binary);
  if (!file) {
    // Named with the system's reason, as a channel table or an archive that cannot be
    // opened is.
    throw HostFailure::BadUse(InputName(path) + ": cannot open" +
                              (errno != 0 ? std::string(": ") + std::strerror(errno) : ""));
  }
  // Within the limits of common/bounded_text.h, so that /dev/zero is refused.
  BoundedText text;
  char buffer[4096];
  while (file.read(buffer, sizeof buffer) || file.gcount() > 0) {
    if (!text.Add(buffer, static_cast<std::size_t>(file.gcount()))) break;
  }
  if (file.bad()) throw HostFailure::BadUse(InputName(path) + ": cannot read");
  if (text.TooLarge()) throw HostFailure::BadUse(InputName(path) + ": " + FileTooLargeProblem());
  return ParseConfigText(text.Text(), path);
}
