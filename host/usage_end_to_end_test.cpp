// How pollhost answers bad use as a person meets it: the one exit status of an input file
// that is not there, whatever names it, and the hint to the help of the command misused.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "host/testing/end_to_end_support.h"
#include "host/testing/subprocess.h"

namespace {

using testing::HasSubstr;

const char Missing[] = "/nonexistent/input";
const char TableHeader[] = "port,key,device,code,channel,write,value,name\n";

// Every way an input file is named, missing: each is bad use (2), named with the
// system's reason, and nothing is written to standard output.
TEST(UsageEndToEndTest, AMissingInputFileIsBadUseWhateverNamesIt) {
  const std::string configNamingIt = WriteScratchFile(
      "missing-table.toml", std::string("[channels]\nfile = \"") + Missing + "\"\n");
  const std::vector<std::vector<std::string>> commands = {
      {"--channels", Missing, "--port", "1=sim", "--cycles", "1"},
      {"--channels", Missing, "--port", "1=sim", "--json", "--cycles", "1"},
      {"--config", Missing},
      {"dump", Missing},
      {"dump", Missing, "--json"},
      {"check-config", Missing},
      {"check-config", configNamingIt},
      {"--config", configNamingIt, "--port", "1=sim", "--cycles", "1"},
  };
  for (std::vector<std::string> arguments : commands) {
    arguments.insert(arguments.begin(), PollhostPath);
    ProgramRun run = RunProgram(arguments);
    EXPECT_EQ(run.ExitStatus, 2) << arguments[1] << " " << arguments[2] << "\n" << run.Err;
    EXPECT_EQ(run.Out, "") << arguments[1];
    EXPECT_THAT(run.Err, HasSubstr(std::string(Missing) + ": cannot open: No such file or "
                                                          "directory\n"))
        << arguments[1];
  }
}

// The table a missing file would have been, given, goes through: the status above is the
// missing file's, not the command's.
TEST(UsageEndToEndTest, TheSameCommandsWithTheirFilesGoThrough) {
  const std::string table =
      WriteScratchFile("usage-table.csv", std::string(TableHeader) + "1,1,1,500,1005,0,,wave\n");
  ProgramRun run = RunProgram(
      {PollhostPath, "--channels", table, "--port", "1=sim", "--cycles", "1", "--interval", "0"});
  EXPECT_EQ(run.ExitStatus, 0) << run.Err;
}

TEST(UsageEndToEndTest, TheHintNamesTheHelpOfTheCommandMisused) {
  struct Case {
    std::vector<std::string> Arguments;
    std::string Hint;
  };
  const Case cases[] = {
      {{"scan", "--port", "1=sim", "--devices", "x"}, "try 'pollhost scan --help'\n"},
      {{"read", "--port", "1=sim", "--bogus", "1", "1005"}, "try 'pollhost read --help'\n"},
      {{"write", "--port", "1=sim"}, "try 'pollhost write --help'\n"},
      // Found once the command runs: a value its channel (one byte) cannot carry.
      {{"write", "--port", "1=sim", "1", "1005", "300"}, "try 'pollhost write --help'\n"},
      {{"dump"}, "try 'pollhost dump --help'\n"},
      {{"--bogus"}, "try 'pollhost --help'\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> arguments = c.Arguments;
    arguments.insert(arguments.begin(), PollhostPath);
    ProgramRun run = RunProgram(arguments);
    EXPECT_EQ(run.ExitStatus, 2) << c.Arguments[0];
    EXPECT_THAT(run.Err, testing::EndsWith(c.Hint)) << c.Arguments[0];
    // The hint's command has help of its own.
    std::vector<std::string> help = {PollhostPath};
    if (c.Hint != "try 'pollhost --help'\n") help.push_back(c.Arguments[0]);
    help.push_back("--help");
    EXPECT_EQ(RunProgram(help).ExitStatus, 0) << c.Arguments[0];
  }
}

TEST(UsageEndToEndTest, ScanTakesTheTraceFormAsARunDoes) {
  ProgramRun run =
      RunProgram({PollhostPath, "scan", "--port", "1=sim", "--devices", "1", "--trace", "hex"});
  ASSERT_EQ(run.ExitStatus, 0) << run.Err;
  EXPECT_THAT(run.Err, HasSubstr(" port 1 > 40 30 31 52 44 31 37 0D  |@01RD17.|\n"));
  EXPECT_THAT(run.Out, testing::StartsWith("device 1 "));
}

}  // namespace
