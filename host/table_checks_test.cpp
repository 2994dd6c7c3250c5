// A channel table that would make the module write something else than the table says
// is refused before anything is polled: pollhost stops with status 2, names the file, the
// line and the column, and no frame is sent. Rows the module reports itself, and values
// that fit, go through.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "host/testing/end_to_end_support.h"
#include "host/testing/subprocess.h"
#include "host/testing/test_names.h"

namespace {

using testing::HasSubstr;

const char Header[] = "port,key,device,code,channel,write,value,name\n";

struct TableCase {
  const char* Why;
  std::string Rows;     // after the header: line 2 on
  std::string Message;  // after "pollhost: TABLE:"; empty: the table is taken
};

void PrintTo(const TableCase& c, std::ostream* out) { *out << c.Why; }

class TableCheckTest : public testing::TestWithParam<TableCase> {};

TEST_P(TableCheckTest, RefusesWhatTheModuleWouldCutAndPassesTheRest) {
  const TableCase& c = GetParam();
  const std::string table = WriteScratchFile("table.csv", Header + c.Rows);
  // --trace shows every frame on standard error: a refused table shows none.
  ProgramRun run = RunProgram({PollhostPath, "--channels", table, "--port", "1=sim", "--port",
                               "2=sim", "--trace", "--json"});
  if (c.Message.empty()) {
    EXPECT_EQ(run.ExitStatus, 0) << run.Err;  // polled: the module served or reported them
    EXPECT_THAT(run.Out, HasSubstr("{\"event\":\"cycle\",\"port\":1,\"cycle\":1,\"result\":1}"));
    return;
  }
  EXPECT_EQ(run.ExitStatus, 2);
  EXPECT_EQ(run.Out, "");
  EXPECT_EQ(run.Err, "pollhost: " + table + ":" + c.Message + "\ntry 'pollhost --help'\n");
}

const std::string Cut = " (--no-value-check writes it as written)";
const std::string Byte = "width 1 carries an integer from 0 to 255" + Cut;
const std::string Word = "width 2 carries an integer from -32767 to 32767" + Cut;
const std::string Float =
    "width 4 carries a finite number of magnitude below 2^63 and above about 5.4e-20, or 0" + Cut;

INSTANTIATE_TEST_SUITE_P(
    Rows, TableCheckTest,
    testing::Values(
        // Refused: what the module would do without a word.
        TableCase{"write 2 counts as a write", "1,1,1,300,2020,2,5,T\n",
                  "2: write \"2\" is neither 0 (read) nor 1 (write)"},
        TableCase{"write -1", "1,1,1,300,2020,-1,5,T\n",
                  "2: write \"-1\" is neither 0 (read) nor 1 (write)"},
        TableCase{"code 501 is dropped", "1,1,1,501,2006,0,,T\n",
                  "2: code \"501\" is neither 500 (read a value) nor 300 (a parameter)"},
        TableCase{"a value read is not written", "1,1,1,500,2006,1,5,T\n",
                  "2: write 1 with code 500: only a parameter (code 300) is written"},
        TableCase{"a read with a value", "1,1,1,500,2006,0,,T\n1,2,1,300,2020,0,7,U\n",
                  "3: value \"7\" on a read (write 0): only a write takes a value"},
        TableCase{"300 into a byte sends 44", "1,1,1,300,1010,1,300,T\n",
                  "2: value \"300\" does not fit channel 1010: " + Byte},
        TableCase{"3.7 into a byte sends 3", "1,1,1,300,1010,1,3.7,T\n",
                  "2: value \"3.7\" does not fit channel 1010: " + Byte},
        // 2^64 + 5 once read as 5, and the module wrote 255 (@01W10014FF62).
        TableCase{"twenty digits into a byte", "1,1,1,300,1010,1,18446744073709551621,T\n",
                  "2: value \"18446744073709551621\" does not fit channel 1010: " + Byte},
        TableCase{"a long value is quoted short",
                  "1,1,1,300,1010,1," + std::string(8000, '9') + ",T\n",
                  "2: value \"" + std::string(60, '9') +
                      "...\" (8000 bytes) does not fit channel 1010: " + Byte},
        TableCase{"a value that steers the terminal", "1,1,1,300,1010,1,\x1B[2J\x07,T\n",
                  "2: value \"\\x1B[2J\\x07\" does not fit channel 1010: " + Byte},
        TableCase{"-1 into a byte", "1,1,1,300,1010,1,-1,T\n",
                  "2: value \"-1\" does not fit channel 1010: " + Byte},
        TableCase{"letters send 0", "1,1,1,300,1010,1,abc,T\n",
                  "2: value \"abc\" does not fit channel 1010: " + Byte},
        TableCase{"an empty write sends 0", "1,1,1,300,2020,1,,T\n",
                  "2: value is empty: a write (write 1) needs the value to write"},
        TableCase{"70000 into a word sends 4464", "1,1,1,300,2020,1,70000,T\n",
                  "2: value \"70000\" does not fit channel 2020: " + Word},
        TableCase{"-32768 has no sign-magnitude word", "1,1,1,300,2020,1,-32768,T\n",
                  "2: value \"-32768\" does not fit channel 2020: " + Word},
        TableCase{"an exponent is cut by atoi", "1,1,1,300,2020,1,1e3,T\n",
                  "2: value \"1e3\" does not fit channel 2020: " + Word},
        TableCase{"letters into a float", "1,1,1,300,4030,1,abc,T\n",
                  "2: value \"abc\" does not fit channel 4030: " + Float},
        TableCase{"infinity", "1,1,1,300,4030,1,inf,T\n",
                  "2: value \"inf\" does not fit channel 4030: " + Float},
        TableCase{"not a number", "1,1,1,300,4030,1,nan,T\n",
                  "2: value \"nan\" does not fit channel 4030: " + Float},
        TableCase{"2^63 travels as 0", "1,1,1,300,4030,1,9223372036854775808,T\n",
                  "2: value \"9223372036854775808\" does not fit channel 4030: " + Float},
        TableCase{"1e-25 travels as 0", "1,1,1,300,4030,1,1e-25,T\n",
                  "2: value \"1e-25\" does not fit channel 4030: " + Float},
        TableCase{"a key twice on one port",
                  "1,4,1,500,2006,0,,T\n1,5,1,500,2007,0,,U\n"
                  "1,4,2,500,2007,0,,V\n",
                  "4: key 4 of port 1 is already used on line 2"},
        // Taken: values that fit, and what the module reports itself.
        TableCase{"the ends of a byte",
                  "1,1,1,300,1010,1,0,T\n1,2,1,300,1010,1,255,U\n"
                  "1,3,1,300,1010,1,+7,V\n",
                  ""},
        TableCase{"the ends of a word", "1,1,1,300,2020,1,-32767,T\n1,2,1,300,2020,1,32767,U\n",
                  ""},
        TableCase{"floats",
                  "1,1,1,300,4030,1,12.5,T\n1,2,1,300,4030,1,-1e-4,U\n"
                  "1,3,1,300,4030,1,0,V\n1,4,1,300,4030,1,9.2e18,W\n",
                  ""},
        TableCase{"a device the module reports", "1,1,300,300,2020,1,5,T\n", ""},
        TableCase{"a first digit the module reports, with any value", "1,1,1,300,3010,1,abc,T\n",
                  ""},
        TableCase{"a digit count the module reports", "1,1,1,300,123,1,70000,T\n", ""},
        TableCase{"one key on two ports", "1,4,1,500,2006,0,,T\n2,4,1,500,2006,0,,T\n", ""}),
    [](const testing::TestParamInfo<TableCase>& info) { return TestNameOf(info.param.Why); });

// Whatever --channels names, pollhost ends with a refusal (status 2), never an abort: an
// endless line (/dev/zero, or a pipe without line ends) and an endless pipe of rows that
// would be right (a huge row count), each read no further than its limit.
TEST(TableCheckTest, InputWithoutEndIsRefusedNotAborted) {
  const std::string pollhost = PollhostPath;
  struct Case {
    std::string Command;
    std::string Message;
  };
  const Case cases[] = {
      // A device is refused before it is read.
      {pollhost + " --channels /dev/zero", "/dev/zero: is a character device, not a file to read"},
      {"yes 1 | tr -d '\\n' | " + pollhost + " --channels /dev/stdin",
       "/dev/stdin:1: the line is too long: more than 65536 bytes"},
      {"{ echo port,key,device,code,channel,write,value,name; yes 1,1,1,500,2006,0,,T; } | " +
           pollhost + " --channels /dev/stdin",
       "/dev/stdin: too large: more than 16777216 bytes (16 MiB)"},
  };
  for (const Case& c : cases) {
    ProgramRun run = RunProgram({"/bin/sh", "-c", c.Command});
    EXPECT_EQ(run.ExitStatus, 2) << c.Command;
    EXPECT_EQ(run.Err, "pollhost: " + c.Message + "\ntry 'pollhost --help'\n") << c.Command;
  }
}

// A table with its header and no row would poll nothing and look like a run that worked.
TEST(TableCheckTest, ATableWithOnlyItsHeaderIsRefused) {
  for (const std::string& text : {std::string(Header), std::string(Header) + "\n\n"}) {
    const std::string table = WriteScratchFile("header_only.csv", text);
    ProgramRun run = RunProgram({PollhostPath, "--channels", table, "--json"});
    EXPECT_EQ(run.ExitStatus, 2);
    EXPECT_EQ(run.Err, "pollhost: " + table +
                           ": no channels: the table has no rows below its header\n"
                           "try 'pollhost --help'\n");
    EXPECT_EQ(run.Out, "");
  }
}

// A table without --port is polled on the simulated instruments, and every output mode
// says so on standard error, where it does not mix with the events; with --port 1=sim
// nothing is said. The demo (no table) says nothing either.
TEST(TableCheckTest, ATableWithoutAPortIsSaidToGoToTheSimulator) {
  const std::string table =
      WriteScratchFile("no_port.csv", std::string(Header) + "1,1,1,500,2006,0,,T\n");
  const std::string notice = "pollhost: no --port given: " + table +
                             " is polled on the simulated instruments (--port 1=sim)\n";
  for (const char* mode : {"", "--json", "--csv=-"}) {
    SCOPED_TRACE(mode);
    std::vector<std::string> arguments = {PollhostPath, "--channels", table};
    if (*mode != '\0') arguments.push_back(mode);
    ProgramRun run = RunProgram(arguments);
    EXPECT_EQ(run.ExitStatus, 0);
    EXPECT_EQ(run.Err, notice);
    arguments.insert(arguments.end(), {"--port", "1=sim"});
    ProgramRun given = RunProgram(arguments);
    EXPECT_EQ(given.ExitStatus, 0);
    EXPECT_EQ(given.Err, "");
  }
  ProgramRun demo = RunProgram({PollhostPath, "--cycles", "1"});
  EXPECT_EQ(demo.ExitStatus, 0);
  EXPECT_EQ(demo.Err, "");
}

// Without the check, the module gets the row as written and cuts it: 300 travels as 2C.
TEST(TableCheckTest, NoValueCheckSendsTheValueAsTheModuleCutsIt) {
  const std::string table =
      WriteScratchFile("table.csv", std::string(Header) + "1,1,1,300,1010,1,300,T\n");
  ProgramRun run =
      RunProgram({PollhostPath, "--channels", table, "--trace", "--json", "--no-value-check"});
  ASSERT_EQ(run.ExitStatus, 0) << run.Err;
  EXPECT_THAT(run.Err, HasSubstr(" > @01W1000A2C"));
}

}  // namespace
