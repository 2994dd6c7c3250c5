/*
 * Checks the shared command-line rules on a small CLI11 program set up through ApplyConventions.
 * Parse turns each outcome into one record: a CLI11 exception is worded by ReasonOf, and a parse
 * that ends normally is asked for leftovers by LeftoverReason. The tests compare the reasons word
 * for word, then the values kept, then the help text.
 */
#include "common/command_line_conventions.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct Parsed {
  std::string Reason;  // empty: parsed
  std::string Name;
  bool Flag = false;
  // Outside the 1 to 99 that --count accepts, so -1 shows that its callback did not run.
  long long Count = -1;
};

// A small command line with the three kinds of option the programs have.
Parsed Parse(std::vector<std::string> arguments) {
  Parsed parsed;
  CLI::App app("", "prog");
  // Must come before the options are added: CLI11 copies option_defaults() into an option when it
  // is created, so later changes would not reach it.
  ApplyConventions(app, "usage: prog [--name TEXT] [--flag] [--count N]", "");
  app.add_option("--name", parsed.Name);
  app.add_flag("--flag", parsed.Flag);
  app.add_option("--mode", parsed.Name)->check(OneOf({"fast", "slow", "off"}));
  app.add_option_function<std::string>(
         "--count", [&parsed](const std::string& text) { parsed.Count = WholeNumberOf(text); })
      ->check(WholeNumber(1, 99));
  // CLI11's parse of a vector takes the arguments from the back, so the first one has to be last.
  std::vector<std::string> reversed(arguments.rbegin(), arguments.rend());
  try {
    app.parse(reversed);
    parsed.Reason = LeftoverReason(app);
  } catch (const CLI::ParseError& error) {
    parsed.Reason = ReasonOf(error);
  }
  return parsed;
}

// With "--colour=red" and "x" both left over, only the first is reported, cut before its "=". The
// refused numbers show that the validator's own message follows the option's name unchanged.
TEST(CommandLineConventionsTest, BadUseIsOneReasonInTheProgramsWords) {
  const struct {
    std::vector<std::string> Arguments;
    const char* Reason;
  } cases[] = {
      {{"--name"}, "--name needs a value"},
      {{"--count"}, "--count needs a value"},
      {{"--flag=1"}, "--flag takes no value"},
      {{"--colour"}, "unknown option --colour"},
      {{"--colour=red", "x"}, "unknown option --colour"},
      {{"file.csv"}, "unexpected argument file.csv"},
      {{"--count", "0"}, "--count: expected a whole number from 1 to 99, not \"0\""},
      {{"--count", "100"}, "--count: expected a whole number from 1 to 99, not \"100\""},
      {{"--count", "-1"}, "--count: expected a whole number from 1 to 99, not \"-1\""},
      {{"--count", " 5"}, "--count: expected a whole number from 1 to 99, not \" 5\""},
      {{"--count", "5x"}, "--count: expected a whole number from 1 to 99, not \"5x\""},
      {{"--mode", "on"}, "--mode: expected fast, slow or off, not \"on\""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Parse(c.Arguments).Reason, c.Reason) << c.Arguments[0];
  }
}

TEST(CommandLineConventionsTest, TheLastValueWinsAndBothSpellingsWork) {
  // Both options are given twice, once with a space and once with "=". The later --count=+8
  // replaces 7, and its plus sign is accepted as part of the number.
  Parsed parsed = Parse({"--name", "a", "--name=b", "--count", "7", "--count=+8", "--flag"});
  EXPECT_EQ(parsed.Reason, "");
  EXPECT_EQ(parsed.Name, "b");
  EXPECT_EQ(parsed.Count, 8);
  EXPECT_TRUE(parsed.Flag);
}

TEST(CommandLineConventionsTest, HelpStartsWithTheSynopsisAndEndsWithTheFooter) {
  CLI::App app("", "prog");
  ApplyConventions(app, "usage: prog [--flag]\n\nDoes a thing.", "Exit status: 0 always.");
  bool flag = false;
  app.add_flag("--flag", flag, "a flag");
  const std::string help = app.help();
  // rfind from position 0 can match only at the very start, so this is a prefix test.
  EXPECT_EQ(help.rfind("usage: prog [--flag]\n\nDoes a thing.\n", 0), 0u) << help;
  EXPECT_NE(help.find("--flag"), std::string::npos) << help;
  EXPECT_NE(help.find("Exit status: 0 always."), std::string::npos) << help;
  EXPECT_EQ(TryHelpLine("prog"), "try 'prog --help'");
}

}  // namespace
