// What the command lines of both programs (pollhost and instrument-sim) have in common.
// Both are read with CLI11; each program keeps its options in one function that fills a
// plain options record, and these conventions in one place:
// - `--help` (or -h) prints a synopsis written by hand ("usage: ..." and what the program
//   does), then the options as CLI11 lists them, then a footer (formats, exit statuses);
// - `--version` prints the program's name and version;
// - an option given twice keeps its last value; a flag takes no value (--json=1 is bad
//   use);
// - the options are the same on every platform (no "/help" on Windows);
// - bad use is reported in one line, "PROGRAM: REASON", followed by "try 'PROGRAM
//   --help'", and ends the program with exit status 2.
#pragma once

#include <CLI/CLI.hpp>
#include <string>
#include <vector>

#include "common/program_identity.h"

// Prints `synopsis` (usage lines and a paragraph on what the command does) where CLI11
// would print its own usage line and the description.
class SynopsisFormatter : public CLI::Formatter {
 public:
  explicit SynopsisFormatter(std::string synopsis) : synopsis_(std::move(synopsis)) {}
  std::string make_usage(const CLI::App* app, std::string name) const override;
  std::string make_description(const CLI::App* app) const override;

 private:
  std::string synopsis_;
};

// Sets up `app` (the program, or one of its subcommands) the conventional way: the
// synopsis and the footer of its help, last value wins, flags without values, and
// arguments it does not know kept for LeftoverReason instead of raising CLI11's error.
void ApplyConventions(CLI::App& app, const std::string& synopsis, const std::string& footer);

// The reason of a CLI11 parse failure in the words both programs use: "--cycles needs a
// value", "--json takes no value"; a validator's message as it is ("--timeout: ...").
std::string ReasonOf(const CLI::ParseError& error);

// The first argument `app` (or one of its subcommands) did not take: "unknown option
// --colour" or "unexpected argument table.csv"; empty when every argument was taken.
std::string LeftoverReason(const CLI::App& app);

// A validator for a whole number (an optional sign and digits, nothing else) from
// `lowest` to `highest`; its message says what was expected and what was given.
CLI::Validator WholeNumber(long long lowest, long long highest);
// A validator for one of a few words ("on" or "off").
CLI::Validator OneOf(const std::vector<std::string>& words);

// The number of a text that WholeNumber accepted.
long long WholeNumberOf(const std::string& text);
