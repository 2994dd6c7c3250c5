// pollhost as a person runs it: the demo, the simulated port, bad use and host faults.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <climits>
#include <fstream>
#include <iterator>
#include <set>

#include "host/testing/end_to_end_support.h"
#include "host/testing/json_lines.h"
#include "host/testing/subprocess.h"

namespace {

using testing::HasSubstr;
using testing::StartsWith;

const char Header[] = "port,key,device,code,channel,write,value,name\n";

// Runs pollhost with no arguments at all. One channel fails in every cycle and the run still exits
// with 0, because a failure reported by the module belongs to the output unless --strict is given.
TEST(DemoRunTest, ShowsValuesAWriteReadBackAndAFoldedFailureInUtf8) {
  ProgramRun run = RunProgram({PollhostPath});
  ASSERT_EQ(run.ExitStatus, 0) << run.Err;
  EXPECT_EQ(run.Err, "");
  // Values of all three widths, the parameter written as 321 and read back.
  EXPECT_THAT(run.Out, HasSubstr(u8"device 3  channel 2006  value 1234  3号表 常数\n"));
  EXPECT_THAT(run.Out, HasSubstr(u8"device 1  channel 4030  value 12.5  1号表 参数4030\n"));
  EXPECT_THAT(run.Out,
              HasSubstr(u8"device 1  channel 2020  value 321  1号表 参数2020 写入321后读回\n"));
  // The failing channel: shown once, then folded into one line with its count.
  // The module's text with its meaning after it.
  const std::string failure =
      u8"无法从返回数据中得到该通道的数据。(the value reply holds nothing for this channel) "
      u8"通道名 = 2号表 不存在的通道";
  // The first occurrence gets a full line of its own with port, key, device, channel and name, so
  // a reader can find the row before the folding starts.
  EXPECT_THAT(run.Out, HasSubstr(u8"  port 1  key 9  device 2  channel 1050  2号表 不存在的通道  "
                                 u8"failure  " +
                                 failure + "\n"));
  // The folded count includes the occurrence already shown: 5 times in cycles 1-5, not 4 more
  // after the first.
  EXPECT_THAT(run.Out, HasSubstr("\nport 1  key 9  failure repeated: 5 times in cycles 1-5  " +
                                 failure + "\n"));
  // 8 values and 1 failure in a cycle make up the totals of the summary: over 5 cycles 40 values
  // and 5 failures.
  EXPECT_THAT(run.Out, HasSubstr("port 1  cycle 5: 8 values, 1 failure\n"));
  // The summary closes the output.
  EXPECT_THAT(run.Out, testing::MatchesRegex(
                           ".*\nsummary: 5 cycles, 40 values, 5 failures, 0 unserved, "
                           "0 time-outs, 0 discarded frames in [0-9]+\\.[0-9]{3} s\n  5 times  "
                           "[^\n]*\n"));
  // The pattern above accepts any text after the last "5 times"; this pins it to the same wording
  // as in the failure lines.
  EXPECT_THAT(run.Out, testing::EndsWith("\n  5 times  " + failure + "\n"));
}

// Where the readable output folds repeated failures, JSON must carry each one: the five cycles are
// checked one by one, each with its own error event.
TEST(DemoRunTest, JsonKeepsEveryEventOfEveryCycle) {
  ProgramRun run = RunProgram({PollhostPath, "--json", "--interval", "0"});
  ASSERT_EQ(run.ExitStatus, 0) << run.Err;
  // The first line says what the run is.
  const std::vector<Json> lines = ParseJsonLines(run.Out);
  // Has to stop the test here, since lines[0] is read next and an empty vector has no first
  // element.
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0].at("event"), "start");
  EXPECT_THAT(lines[0].at("module").get<std::string>(), testing::EndsWith("libasciidrv.so"));
  EXPECT_EQ(lines[0].at("version"), "1.0");
  EXPECT_EQ(lines[0].at("ports"), Json::parse(R"([{"port":1,"target":"sim"}])"));
  // The 9 channels are the 8 that deliver a value and the one that fails, which is what each cycle
  // is checked for below.
  EXPECT_EQ(lines[0].at("channels"), 9);
  EXPECT_EQ(lines[0].at("cycles"), 5);
  // The arguments are those after the program's own path, in the order given.
  EXPECT_EQ(lines[0].at("arguments"), Json::parse(R"(["--json","--interval","0"])"));
  std::map<int, std::vector<CycleEvents>> ports = SplitIntoCycles(ParseJsonLines(run.Out));
  ASSERT_EQ(ports.size(), 1u);
  // Indexing with [1] adds an empty entry when port 1 is absent, so a missing port shows up as a
  // wrong size. The check above has already made sure that there is only one port.
  ASSERT_EQ(ports[1].size(), 5u);
  for (const CycleEvents& cycle : ports[1]) {
    EXPECT_EQ(cycle.Data.size(), 8u);
    ASSERT_EQ(cycle.Errors.size(), 1u);
    EXPECT_EQ(cycle.Errors[0].at("text").get<std::string>(),
              u8"无法从返回数据中得到该通道的数据。通道名 = 2号表 不存在的通道");
    // JSON keeps the meaning in a field of its own and leaves the module's text untouched, while
    // the readable output puts it in parentheses inside the text.
    EXPECT_EQ(cycle.Errors[0].at("meaning"), "the value reply holds nothing for this channel");
    bool readBack = false;
    for (const Json& data : cycle.Data) {
      const Json& value = data.at("values").at(0);
      if (data.at("key").get<int>() == 7) {
        // Key 7 is the written parameter. Its event has to arrive as a value of code 300 holding
        // the 321 that was written. The flag starts as false in each cycle, so a read-back in one
        // cycle cannot cover for another.
        readBack = value.at("code").get<int>() == 300 && value.at("value").get<double>() == 321;
      }
    }
    EXPECT_TRUE(readBack);
  }
}

// A channel name that would steer the terminal (an OSC title, a screen clear) reaches it
// escaped, in the value's line and in the module's failure text that carries the name;
// JSON and CSV keep it as it is (JSON escaped as JSON).
TEST(DemoRunTest, NamesReachTheTerminalEscapedAndTheFilesAsTheyAre) {
  // A hex escape in a literal runs on for as long as hex digits follow. Here each one is ended by
  // "]", a backslash or "[", so a changed name must not put a digit or a letter from a to f
  // directly behind an escape.
  const std::string name = "x\x1B]0;t\x07\x1B[2J";
  // The doubled backslashes make this plain text: the ESC byte of the name is expected as the four
  // characters \x1B.
  const std::string shown = "x\\x1B]0;t\\x07\\x1B[2J";
  // One row that delivers a value and one that fails, both with the same name, so that the name
  // travels through the value line as well as the failure text.
  const std::string table =
      WriteScratchFile("escapes.csv", std::string(Header) + "1,1,3,500,2006,0,," + name +
                                          "\n1,2,2,500,1050,0,," + name + "\n");
  // Creating the file beforehand means that the run meets an existing output file, hence --force
  // among its arguments.
  const std::string csv = WriteScratchFile("escapes-out.csv", "");
  // --texts original: the module's texts alone, as they were before meanings were shown.
  ProgramRun run = RunProgram(
      {PollhostPath, "--channels", table, "--csv", csv, "--force", "--texts", "original"});
  ASSERT_EQ(run.ExitStatus, 0) << run.Err;
  // Looks for a raw ESC byte anywhere in the output, not just in the lines checked below; the
  // escaped form does not contain that byte.
  EXPECT_EQ(run.Out.find('\x1B'), std::string::npos);
  EXPECT_THAT(run.Out, HasSubstr("device 3  channel 2006  value 1234  " + shown + "\n"));
  EXPECT_THAT(run.Out, HasSubstr(u8"failure  无法从返回数据中得到该通道的数据。通道名 = " + shown));
  EXPECT_THAT(run.Out,
              HasSubstr(u8"  1 time  无法从返回数据中得到该通道的数据。通道名 = " + shown));
  std::ifstream written(csv, std::ios::binary);
  const std::string rows((std::istreambuf_iterator<char>(written)),
                         std::istreambuf_iterator<char>());
  // The raw bytes, control characters included, have to be in the CSV file.
  EXPECT_THAT(rows, HasSubstr(name));

  ProgramRun json = RunProgram({PollhostPath, "--channels", table, "--json"});
  ASSERT_EQ(json.ExitStatus, 0) << json.Err;
  EXPECT_THAT(json.Out, HasSubstr("\"name\":\"x\\u001b]0;t\\u0007\\u001b[2J\""));
  bool named = false;
  for (const Json& line : ParseJsonLines(json.Out)) {
    // Not every event has a name, so its presence is tested first; at() would throw on the others.
    // One event whose decoded name equals the original is enough.
    named = named || (line.contains("name") && line.at("name").get<std::string>() == name);
  }
  EXPECT_TRUE(named);
}

TEST(DemoRunTest, ReadBackOffDeliversNothingForAWriteAndEveryFailureKeepsItsRequest) {
  // A write that succeeds without read-back has no report: the failures around it still
  // name their own requests.
  std::string table = WriteScratchFile("table.csv", std::string(Header) +
                                                        "1,1,1,300,2020,1,77,write\n"
                                                        "1,2,1,300,2020,0,,read\n"
                                                        "1,3,300,300,2020,1,5,device 300\n"
                                                        "1,4,1,300,2020,1,78,second write\n"
                                                        "1,5,1,300,3010,1,5,width 3\n"
                                                        "1,6,2,500,1050,0,,no such value\n");
  // Newest first: keys 5, 4, 3, 2, 1, then 6. The read (key 2) comes after the write of
  // key 4 and before that of key 1, so it reads 78 in every cycle.
  ProgramRun run = RunProgram({PollhostPath, "--channels", table, "--json", "--cycles", "2",
                               "--readback", "off", "--timeout", "50"});
  ASSERT_EQ(run.ExitStatus, 0) << run.Err;
  // Copied into a vector of its own, so that the cycles do not depend on the lifetime of the map
  // they are taken from.
  std::vector<CycleEvents> cycles = SplitIntoCycles(ParseJsonLines(run.Out))[1];
  ASSERT_EQ(cycles.size(), 2u);
  for (const CycleEvents& cycle : cycles) {
    // The writes of keys 4 and 1 succeed but leave no event when read-back is off, so the read of
    // key 2 is the only value in a cycle.
    ASSERT_EQ(cycle.Data.size(), 1u);
    EXPECT_EQ(cycle.Data[0].at("key").get<int>(), 2);
    // This value depends on the polling order. In the order of the table, key 1 would write 77
    // just before the read, and the read would return 77. Key 1 does leave 77 behind at the end of
    // a cycle, but key 4 writes 78 again before the next read.
    EXPECT_EQ(cycle.Data[0].at("values").at(0).at("value").get<double>(), 78);
    std::vector<std::pair<int, std::string>> errors;
    for (const Json& error : cycle.Errors) {
      errors.emplace_back(error.at("key").get<int>(), error.at("name").get<std::string>());
      const std::string text = error.at("text");
      // The module's text ends with the channel name, so its tail must equal the name in the same
      // event. A text shorter than the name makes the subtraction wrap around, and substr then
      // throws, which also fails the test.
      EXPECT_EQ(text.substr(text.size() - errors.back().second.size()), errors.back().second);
    }
    // Compares the order too: 5, 3, 6 is the polling order with the successful keys 4, 2 and 1
    // left out. A failure credited to a neighbouring write would change a key or a name here.
    EXPECT_EQ(errors, (std::vector<std::pair<int, std::string>>{
                          {5, "width 3"}, {3, "device 300"}, {6, "no such value"}}));
  }
}

// Failures the module reports are part of a run's output; --strict makes them its result.
TEST(DemoRunTest, StrictMakesARunWithAFailedRequestExitWithStatus3) {
  // The same demo run that exits with 0 elsewhere. One failing channel over 5 cycles gives the 5
  // failed requests in the message.
  ProgramRun failing = RunProgram({PollhostPath, "--json", "--interval", "0", "--strict"});
  EXPECT_EQ(failing.ExitStatus, 3);
  EXPECT_EQ(failing.Err, "pollhost: 5 requests failed (--strict)\n");
  // The default of -1 turns a missing field into a failed comparison instead of an exception.
  EXPECT_EQ(SummaryOf(ParseJsonLines(failing.Out)).value("failures", -1), 5);

  std::string table = WriteScratchFile("table.csv", std::string(Header) + "1,1,1,500,2006,0,,ok\n");
  // The counterpart: --strict changes nothing for a run in which no request failed, neither the
  // status nor standard error.
  ProgramRun clean =
      RunProgram({PollhostPath, "--channels", table, "--port", "1=sim", "--json", "--strict"});
  EXPECT_EQ(clean.ExitStatus, 0) << clean.Err;
  EXPECT_EQ(clean.Err, "");
}

TEST(DemoRunTest, TheTraceGoesIntoItsFileInEitherForm) {
  std::string table = WriteScratchFile("table.csv", std::string(Header) + "1,1,1,500,2006,0,,ok\n");
  std::string trace = WriteScratchFile("trace.txt", "earlier run\n");
  // The file exists: refused without --force, and left as it was.
  ProgramRun refused = RunProgram({PollhostPath, "--channels", table, "--trace-file", trace});
  EXPECT_EQ(refused.ExitStatus, 2);
  EXPECT_EQ(refused.Err, "pollhost: " + trace +
                             ": already exists (--force replaces it)\ntry 'pollhost --help'\n");
  // The same file again, now with --force. --utc fixes the offset at the end of the time stamp to
  // +00:00, so the expected lines do not depend on the time zone of the machine.
  ProgramRun hex = RunProgram({PollhostPath, "--channels", table, "--port", "1=sim", "--json",
                               "--trace-file", trace, "--trace", "hex", "--force", "--utc"});
  ASSERT_EQ(hex.ExitStatus, 0) << hex.Err;
  EXPECT_EQ(hex.Err, "");  // the trace went into its file
  std::ifstream file(trace);
  std::vector<std::string> lines;
  for (std::string line; std::getline(file, line);) lines.push_back(line);
  // One request and one reply. The count also shows that the file was replaced and not appended
  // to: the line "earlier run" would have made it three.
  ASSERT_EQ(lines.size(), 2u);
  // The hex bytes and the text between the bars are the same frame: 40 is "@", 30 31 is "01", 52
  // 44 is "RD", and the closing 0D, a carriage return, is shown as a dot.
  EXPECT_THAT(lines[0], testing::EndsWith("+00:00 port 1 > 40 30 31 52 44 31 37 0D  |@01RD17.|"));
  // Only the start of the reply and its closing 0D are fixed; the bytes between them may be any
  // number of hex pairs. The dot and the bars are escaped because they have a meaning in a regular
  // expression.
  EXPECT_THAT(lines[1],
              testing::MatchesRegex(
                  ".*\\+00:00 port 1 < 40 30 31 52 44( [0-9A-F]{2})+ 0D  \\|@01RD.*\\.\\|"));
}

// Three ports with five rows each run for 20 cycles. Names such as P2K3 and "P2 bad" carry the
// port, so that an event that ends up under another port can be told apart.
TEST(DemoRunTest, SeveralPortsArePolledOnTheirOwnThreadsAndNothingIsLost) {
  std::string rows = Header;
  for (int port = 1; port <= 3; ++port) {
    for (int key = 1; key <= 4; ++key) {
      rows += std::to_string(port) + "," + std::to_string(key) + ",1,500,2006,0,,P" +
              std::to_string(port) + "K" + std::to_string(key) + "\n";
    }
    // Device 300 is out of the module's range, which gives each port exactly one failure per cycle
    // beside its four values.
    rows += std::to_string(port) + ",9,300,500,2006,0,,P" + std::to_string(port) + " bad\n";
  }
  std::string table = WriteScratchFile("table.csv", rows);
  ProgramRun run = RunProgram({PollhostPath, "--port", "1=sim", "--port", "2=sim", "--port",
                               "3=sim", "--channels", table, "--json", "--cycles", "20"});
  ASSERT_EQ(run.ExitStatus, 0) << run.Err;
  std::map<int, std::vector<CycleEvents>> ports = SplitIntoCycles(ParseJsonLines(run.Out));
  ASSERT_EQ(ports.size(), 3u);
  for (const auto& [port, cycles] : ports) {
    SCOPED_TRACE("port " + std::to_string(port));
    ASSERT_EQ(cycles.size(), 20u);
    for (std::size_t i = 0; i < cycles.size(); ++i) {
      // A busy driver (0) is tried again until the cycle runs (1).
      EXPECT_EQ(cycles[i].Cycle, static_cast<int>(i + 1));
      EXPECT_EQ(cycles[i].Results.back(), 1);
      // A set forgets duplicates, so the keys alone would not reveal a value delivered twice; the
      // count of 4 events checked after it does.
      std::set<int> keys;
      for (const Json& data : cycles[i].Data) {
        EXPECT_EQ(data.at("port").get<int>(), port);
        keys.insert(data.at("key").get<int>());
      }
      EXPECT_EQ(keys, (std::set<int>{1, 2, 3, 4}));
      EXPECT_EQ(cycles[i].Data.size(), 4u);
      ASSERT_EQ(cycles[i].Errors.size(), 1u);
      EXPECT_EQ(cycles[i].Errors[0].at("text").get<std::string>(),
                u8"设备号超界。通道名 = P" + std::to_string(port) + " bad");
    }
  }
}

// With --cycles 0 the run has no end of its own, so only the signal can finish it, and it must
// still exit with 0.
TEST(DemoRunTest, CtrlCEndsAfterTheCurrentCycleCleanly) {
  RunningProgram host({PollhostPath, "--json", "--cycles", "0", "--interval", "5"});
  std::string line;
  std::vector<std::string> lines;
  // Waits for the first finished cycle before the signal is sent, so that there is at least one
  // cycle to check. The loop also ends when the output does, should pollhost stop early.
  while (host.ReadLine(&line)) {
    lines.push_back(line);
    if (line.find("\"event\":\"cycle\"") != std::string::npos) break;
  }
  ASSERT_FALSE(lines.empty());
  host.Signal(SIGINT);
  std::string rest;
  EXPECT_EQ(host.Wait(&rest), 0);
  std::string all;
  // The output was read in two parts: line by line up to the signal, and the rest by Wait. They
  // are joined again, with the newlines put back, because the cycles are split from the whole
  // event stream.
  for (const std::string& one : lines) all += one + "\n";
  all += rest;
  std::map<int, std::vector<CycleEvents>> ports = SplitIntoCycles(ParseJsonLines(all));
  ASSERT_FALSE(ports[1].empty());
  for (const CycleEvents& cycle : ports[1]) {
    // A cycle number of 0 marks events that no cycle event closed, which is what an interrupted
    // cycle would leave behind.
    EXPECT_NE(cycle.Cycle, 0) << "the output ends inside a cycle";
    // Holds for the last cycle as well: the cycle running when the signal came still delivered all
    // of its 8 values.
    EXPECT_EQ(cycle.Data.size(), 8u);
  }
}

// One way to start pollhost wrongly and what it must answer. In the cases below status 2 goes
// together with the help line, and status 1, a fault of the host, stands without it.
struct HostMistake {
  // Becomes part of the test's name, so it must be unique among the cases and consist of letters,
  // digits and underscores.
  const char* Why;
  std::vector<std::string> Arguments;
  int ExitStatus;
  std::string Message;  // the first line of standard error
  bool TryHelp;         // bad use: "try 'pollhost --help'" follows, and nothing else
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// HostMistake. Without it a failing case would be printed as raw bytes.
void PrintTo(const HostMistake& mistake, std::ostream* out) { *out << mistake.Why; }

class HostMistakeTest : public testing::TestWithParam<HostMistake> {};

TEST_P(HostMistakeTest, StopsBeforeAnythingRunsWithAShortError) {
  ProgramRun run = RunProgram(GetParam().Arguments);
  EXPECT_EQ(run.ExitStatus, GetParam().ExitStatus);
  // Nothing on standard output, not even the opening line about the module: the mistake is found
  // before the run reports anything.
  EXPECT_EQ(run.Out, "");
  // Standard error is compared as a whole in both branches, so any extra line fails the case.
  if (GetParam().TryHelp) {
    EXPECT_EQ(run.Err, GetParam().Message + "\ntry 'pollhost --help'\n");
  } else {
    EXPECT_EQ(run.Err, GetParam().Message + "\n");
  }
}

// The cases also pin the order of the checks. /dev/null given to two ports is bad use with status
// 2, though /dev/null alone fails with status 1 as not being a serial line: the duplicate is
// noticed before either port is opened. The texts after the last colon are the system's own error
// messages as Linux words them.
INSTANTIATE_TEST_SUITE_P(
    Runs, HostMistakeTest,
    testing::Values(
        HostMistake{"unknown_option",
                    {PollhostPath, "--colour"},
                    2,
                    "pollhost: unknown option --colour",
                    true},
        HostMistake{"timeout_zero",
                    {PollhostPath, "--timeout", "0"},
                    2,
                    "pollhost: --timeout: expected a whole number of at least 1, not \"0\"",
                    true},
        HostMistake{"missing_table",
                    {PollhostPath, "--channels", "/nonexistent/t.csv"},
                    2,
                    "pollhost: /nonexistent/t.csv: cannot open: No such file or directory",
                    true},
        HostMistake{"serial_device_missing",
                    {PollhostPath, "--port", "1=/nonexistent/ttyUSB0@19200", "--cycles", "1"},
                    1,
                    "pollhost: /nonexistent/ttyUSB0: cannot open: No such file or directory",
                    false},
        HostMistake{"not_a_serial_line",
                    {PollhostPath, "--port", "1=/dev/null"},
                    1,
                    "pollhost: /dev/null: not a serial line: Inappropriate ioctl for device",
                    false},
        HostMistake{"module_missing",
                    {PollhostPath, "--module", "/nonexistent/libasciidrv.so"},
                    1,
                    "pollhost: cannot load the module /nonexistent/libasciidrv.so: "
                    "/nonexistent/libasciidrv.so: cannot open shared object file: No such file "
                    "or directory",
                    false},
        HostMistake{"device_given_to_two_ports",
                    {PollhostPath, "--port", "1=/dev/null", "--port", "2=/dev/null"},
                    2,
                    "pollhost: --port 2=/dev/null: /dev/null is already given to port 1",
                    true},
        HostMistake{"table_is_a_directory",
                    {PollhostPath, "--channels", "/"},
                    2,
                    "pollhost: /: is a directory, not a file to read",
                    true},
        // A device is never read as a table (/dev/zero would never end).
        HostMistake{"table_is_a_device",
                    {PollhostPath, "--channels", "/dev/zero"},
                    2,
                    "pollhost: /dev/zero: is a character device, not a file to read",
                    true},
        HostMistake{"archive_not_creatable",
                    {PollhostPath, "--archive", "/nonexistent/a.arc"},
                    1,
                    "pollhost: /nonexistent/a.arc: cannot create the archive: No such file or "
                    "directory",
                    false}),
    [](const testing::TestParamInfo<HostMistake>& info) { return std::string(info.param.Why); });

TEST(DemoRunTest, MalformedTableStopsWithItsLineAndExitStatus2) {
  std::string table = WriteScratchFile(
      "table.csv", std::string(Header) + "1,1,1,500,2006,0,,ok\n1,2,one,500,2006,0,,bad\n");
  ProgramRun run = RunProgram({PollhostPath, "--channels", table, "--json"});
  EXPECT_EQ(run.ExitStatus, 2);
  EXPECT_EQ(run.Out, "");
  EXPECT_THAT(run.Err, StartsWith("pollhost: " + table + ":3: device \"one\" is not an integer\n"));
}

TEST(DemoRunTest, ARowForAPortThatIsNotOpenedIsBadUse) {
  std::string table = WriteScratchFile("table.csv", std::string(Header) + "2,1,1,500,2006,0,,T\n");
  ProgramRun run = RunProgram({PollhostPath, "--channels", table, "--port", "1=sim"});
  EXPECT_EQ(run.ExitStatus, 2);
  EXPECT_EQ(run.Out, "");
  EXPECT_EQ(run.Err, "pollhost: " + table +
                         ":2: port 2 is not opened (add --port 2=sim or --port "
                         "2=DEVICE)\ntry 'pollhost --help'\n");
}

// Output that cannot be written is a fault of the host, not a run that went through.
class OutputFailureTest : public testing::TestWithParam<std::vector<std::string>> {};

TEST_P(OutputFailureTest, EndsTheRunWithStatus1AndSaysWhy) {
  // A copy, because the parameter is constant and the program's path has to go in front of it.
  std::vector<std::string> arguments = GetParam();
  arguments.insert(arguments.begin(), PollhostPath);
  RunSettings toFullDevice;
  // On Linux /dev/full can be opened like any file, but every write to it fails with "No space
  // left on device", so the fault appears at the first write that reaches it.
  toFullDevice.OutputFile = "/dev/full";
  ProgramRun run = RunProgram(arguments, toFullDevice);
  EXPECT_EQ(run.ExitStatus, 1);
  EXPECT_EQ(run.Err, "pollhost: cannot write the output: No space left on device\n");
}

// The third case has --cycles 0 and two ports, so it would poll forever: that the test finishes at
// all shows that the failed output stops both ports.
INSTANTIATE_TEST_SUITE_P(
    Runs, OutputFailureTest,
    testing::Values(std::vector<std::string>{"--json", "--cycles", "1"},
                    std::vector<std::string>{"--cycles", "1", "--interval", "0"},
                    std::vector<std::string>{"--json", "--cycles", "0", "--port", "1=sim", "--port",
                                             "2=sim"}),
    [](const testing::TestParamInfo<std::vector<std::string>>& info) {
      // The names follow the position of the cases above. Any index past 1 gets the last name, so
      // a further case needs a name of its own here, as GoogleTest refuses duplicates.
      return std::string(info.index == 0   ? "json"
                         : info.index == 1 ? "readable"
                                           : "json_two_ports_until_stopped");
    });

// Resolves symbolic links and relative parts, and gives the path back unchanged when that fails.
// realpath needs a buffer of PATH_MAX bytes when it is handed one; the result is copied into a
// string before the buffer goes away.
std::string RealPath(const std::string& path) {
  char resolved[PATH_MAX];
  return realpath(path.c_str(), resolved) != nullptr ? resolved : path;
}

// "/a/b" gives "/a". A path without a slash comes back whole, so callers pass one that has a
// directory.
std::string DirectoryOf(const std::string& path) { return path.substr(0, path.rfind('/')); }

// A module named without a directory is a file in the working directory, never one that
// the loader's library search path happens to offer.
TEST(ModuleOptionTest, ABareNameIsAFileInTheWorkingDirectory) {
  // mkdtemp replaces the six X in place, so this must be a writable array and not a pointer to a
  // literal.
  char scratch[] = "/tmp/pollhost_module_XXXXXX";
  ASSERT_NE(mkdtemp(scratch), nullptr);
  RunSettings inEmptyDirectory;
  inEmptyDirectory.WorkingDirectory = scratch;
  ProgramRun missing =
      RunProgram({PollhostPath, "--module", "libasciidrv.so", "--cycles", "1"}, inEmptyDirectory);
  rmdir(scratch);
  EXPECT_EQ(missing.ExitStatus, 1);
  EXPECT_EQ(missing.Out, "");
  // The "./" in front of the name is the point: the dynamic loader searches its library path only
  // for a name without a slash.
  EXPECT_EQ(missing.Err,
            "pollhost: cannot load the module ./libasciidrv.so: ./libasciidrv.so: cannot open "
            "shared object file: No such file or directory\n");

  RunSettings besideTheModule;
  // The same bare name, now with the directory of pollhost as the working directory, where the
  // module lies beside the program.
  besideTheModule.WorkingDirectory = DirectoryOf(PollhostPath);
  ProgramRun found =
      RunProgram({PollhostPath, "--module", "libasciidrv.so", "--cycles", "1", "--interval", "0"},
                 besideTheModule);
  ASSERT_EQ(found.ExitStatus, 0) << found.Err;
  // pollhost prints the resolved path, so the expected one is resolved too; otherwise a build
  // directory reached through a symbolic link would fail the test.
  EXPECT_THAT(found.Out,
              StartsWith("pollhost: module " +
                         RealPath(DirectoryOf(PollhostPath) + "/libasciidrv.so") + " (version "));
}

// Help that was asked for goes to standard output with status 0, unlike the hint after bad use,
// which goes to standard error with status 2. A subcommand has its own text, and dump gives it
// without being handed its FILE.
TEST(DemoRunTest, HelpPrintsTheUsage) {
  ProgramRun run = RunProgram({PollhostPath, "--help"});
  EXPECT_EQ(run.ExitStatus, 0);
  EXPECT_THAT(run.Out, StartsWith("usage: pollhost"));
  EXPECT_EQ(run.Err, "");
  ProgramRun dump = RunProgram({PollhostPath, "dump", "--help"});
  EXPECT_EQ(dump.ExitStatus, 0);
  EXPECT_THAT(dump.Out, StartsWith("usage: pollhost [--module PATH] dump FILE [--json] [--utc]\n"));
}

// The version of pollhost and of the module it loads (GetVer), as a bug report needs them.
TEST(DemoRunTest, VersionNamesPollhostAndTheModule) {
  // The pattern has to match the entire output: two lines, the second with an absolute path to the
  // module.
  ProgramRun run = RunProgram({PollhostPath, "--version"});
  ASSERT_EQ(run.ExitStatus, 0) << run.Err;
  EXPECT_THAT(run.Out, testing::MatchesRegex("pollhost [0-9]+\\.[0-9]+\n"
                                             "module /.*/libasciidrv\\.so, version [0-9.]+\n"));
  // pollhost writes and flushes its own version before it loads the module, so that line is there
  // even when the loading fails and the run ends with status 1.
  ProgramRun missing = RunProgram({PollhostPath, "--version", "--module", "/nonexistent/m.so"});
  EXPECT_EQ(missing.ExitStatus, 1);
  EXPECT_THAT(missing.Out, StartsWith("pollhost "));
  EXPECT_THAT(missing.Err, StartsWith("pollhost: cannot load the module /nonexistent/m.so"));
}

}  // namespace
