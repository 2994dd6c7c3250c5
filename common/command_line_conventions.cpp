#include "common/command_line_conventions.h"

#include <climits>
#include <stdexcept>

#include "common/decimal_integer.h"
#include "common/quoted_input.h"

namespace {

bool StartsWith(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

bool EndsWith(const std::string& text, const std::string& suffix) {
  return text.size() >= suffix.size() &&
         text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// CLI11 names a flag in its override message without its dashes.
std::string FlagSpelling(const std::string& name) {
  if (StartsWith(name, "-")) return name;
  return (name.size() == 1 ? "-" : "--") + name;
}

}  // namespace

std::string SynopsisFormatter::make_usage(const CLI::App*, std::string) const {
  std::string usage = synopsis_;
  while (!usage.empty() && usage.back() == '\n') usage.pop_back();
  return usage + "\n";  // CLI11 starts each group of options with its own blank line
}

std::string SynopsisFormatter::make_description(const CLI::App*) const { return ""; }

void ApplyConventions(CLI::App& app, const std::string& synopsis, const std::string& footer) {
  app.formatter(std::make_shared<SynopsisFormatter>(synopsis));
  app.footer(footer);
  app.allow_extras();
  // The same options on every platform: CLI11 would take "/x" for an option on Windows,
  // where it is a path from the drive's root.
  app.allow_windows_style_options(false);
  app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  app.option_defaults()->disable_flag_override();
}

std::string ReasonOf(const CLI::ParseError& error) {
  const std::string message = error.what();
  // The two messages of CLI11 (2.1) that read badly, in its own spelling:
  //   "--cycles: 1 required N missing"            an option without its value
  //   "json was given a disallowed flag override"  a flag given a value
  const std::size_t colon = message.find(": 1 required ");
  if (colon != std::string::npos && EndsWith(message, " missing")) {
    return message.substr(0, colon) + " needs a value";
  }
  const std::string overridden = " was given a disallowed flag override";
  if (EndsWith(message, overridden)) {
    return FlagSpelling(message.substr(0, message.size() - overridden.size())) + " takes no value";
  }
  return message;
}

std::string LeftoverReason(const CLI::App& app) {
  const std::vector<std::string> left = app.remaining(true);
  if (left.empty()) return "";
  const std::string& first = left.front();
  if (StartsWith(first, "-") && first.size() > 1) {
    return "unknown option " + InputName(first.substr(0, first.find('=')));
  }
  return "unexpected argument " + InputName(first);
}

CLI::Validator WholeNumber(long long lowest, long long highest) {
  const std::string expected =
      highest == INT_MAX
          ? "a whole number of at least " + std::to_string(lowest)
          : "a whole number from " + std::to_string(lowest) + " to " + std::to_string(highest);
  return CLI::Validator(
      [lowest, highest, expected](std::string& text) -> std::string {
        long long value = 0;
        if (ParseDecimalInteger(text, lowest, highest, &value) == DecimalParse::Parsed) return "";
        return "expected " + expected + ", not " + QuotedInput(text);
      },
      "");
}

CLI::Validator OneOf(const std::vector<std::string>& words) {
  std::string expected;
  for (std::size_t i = 0; i < words.size(); ++i) {
    expected += (i == 0 ? "" : i + 1 == words.size() ? " or " : ", ") + words[i];
  }
  return CLI::Validator(
      [words, expected](std::string& text) -> std::string {
        for (const std::string& word : words) {
          if (text == word) return "";
        }
        return "expected " + expected + ", not " + QuotedInput(text);
      },
      "");
}

long long WholeNumberOf(const std::string& text) {
  long long value = 0;
  if (ParseDecimalInteger(text, LLONG_MIN, LLONG_MAX, &value) != DecimalParse::Parsed) {
    throw std::logic_error("not a whole number: " + QuotedInput(text));  // WholeNumber checked it
  }
  return value;
}
